#include "app/json_stream.h"

#include <nlohmann/json.hpp>

#include "core/version.h"

namespace app {

namespace {

// Insertion order: "event" first, as a reader looks for it.
using json = nlohmann::ordered_json;

// One line: a feed text that is no valid UTF-8 (a name from the server) is mended, not thrown.
std::string line_of(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

const char* kind_of(core::FeedColor color) {
  switch (color) {
    case core::FeedColor::Notice:
      return "notice";
    case core::FeedColor::Good:
      return "good";
    case core::FeedColor::Bad:
      return "bad";
    case core::FeedColor::Muted:
      break;
  }
  return "muted";
}

}  // namespace

std::string json_start(const std::string& game_dir) {
  return line_of(json{{"event", "start"}, {"version", core::UPDATER_VERSION}, {"game_dir", game_dir}});
}

std::string json_line(const std::string& text, core::FeedColor color) {
  return line_of(json{{"event", "line"}, {"text", text}, {"kind", kind_of(color)}});
}

std::string json_progress(const std::string& status, const std::string& detail, int32_t percent,
                          const core::RunCounts& counts) {
  json object{{"event", "progress"},
              {"phase", counts.phase},
              {"status", status},
              {"detail", detail},
              {"percent", percent},
              {"files_done", counts.files_done},
              {"files_total", counts.files_total},
              {"bytes_done", counts.bytes_done},
              {"bytes_total", counts.bytes_total},
              {"bytes_per_second", static_cast<uint64_t>(counts.bytes_per_second)}};
  // The same estimate as the detail line's; unknown until there is a speed and a total.
  object["seconds_left"] = nullptr;
  if (counts.seconds_left >= 0) object["seconds_left"] = static_cast<uint64_t>(counts.seconds_left + 0.5);
  return line_of(object);
}

std::string json_end(const std::string& result, int exit_code, const std::string& notes) {
  json object{{"event", "end"}, {"result", result}, {"exit_code", exit_code}};
  object["notes"] = notes.empty() ? json(nullptr) : json(notes);
  return line_of(object);
}

}  // namespace app
