#include "ui/skin_prefetch.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ui/skin.h"

namespace ui {

namespace {

// Each prefetched image is taken once, by the first load_skin; later loads decode again.
struct Prefetch {
  std::mutex mutex;
  std::map<std::string, std::future<DecodedSkin>> pending;
  std::thread thread;
  bool started = false;
  ~Prefetch() {
    if (thread.joinable()) thread.join();
  }
};

Prefetch prefetch;

}  // namespace

void start_skin_prefetch(const SkinDecoder& decoder) {
  std::vector<std::string> names;
  for (const SkinEntry& entry : Skin{}.table) names.push_back(entry.name);
  names.push_back("BANNER");
  names.push_back("LOGO");
  auto promises = std::make_shared<std::vector<std::promise<DecodedSkin>>>(names.size());

  std::lock_guard<std::mutex> lock(prefetch.mutex);
  if (prefetch.started) return;
  prefetch.started = true;
  // The futures are filed before the thread exists, so a take_skin that follows finds its entry
  // even if decoding has not begun.
  for (size_t i = 0; i < names.size(); ++i) prefetch.pending[names[i]] = (*promises)[i].get_future();
  try {
    prefetch.thread = std::thread([names, promises, decoder] {
      if (decoder.thread_begin != nullptr) decoder.thread_begin();
      for (size_t i = 0; i < names.size(); ++i) (*promises)[i].set_value(decoder.decode(names[i]));
      if (decoder.thread_end != nullptr) decoder.thread_end();
    });
  } catch (const std::system_error&) {
    // Nothing will fulfil these promises; with the map empty, take_skin decodes on its caller's
    // thread.
    prefetch.pending.clear();
  }
}

DecodedSkin take_skin(const std::string& name, const SkinDecoder& decoder) {
  std::future<DecodedSkin> future;
  {
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    auto it = prefetch.pending.find(name);
    if (it != prefetch.pending.end()) {
      future = std::move(it->second);
      prefetch.pending.erase(it);
    }
  }
  // Waits outside the lock, so one slow image does not block other takes.
  return future.valid() ? future.get() : decoder.decode(name);
}

}  // namespace ui
