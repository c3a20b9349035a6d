#include "engine/release_check.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "core/names.h"
#include "core/options.h"
#include "core/result.h"
#include "core/strings.h"
#include "engine/file_list.h"
#include "engine/limited_fetch.h"
#include "engine/release_keys.h"
#include "plat/files.h"
#include "plat/sha256.h"
#include "plat/tls.h"

namespace engine {

namespace {

constexpr const char* UNCHANGED = " - nothing was changed.";
// An expiry less than this far behind the player's clock comes with a word on the clock.
constexpr int64_t CLOCK_HINT_SECONDS = 2 * 24 * 3600;

// Why the run leaves the game as it is: each check answers one, and obtain_signed_release
// writes its line.
struct Refusal {
  std::string why;
};

template <typename T>
using Judged = core::Result<T, Refusal>;

void refuse(const Refusal& refusal) { core::log_line(refusal.why + UNCHANGED, core::FeedColor::Bad); }

Refusal not_signed(const std::string& reason) {
  return Refusal{"The server's release is not signed by the studio (" + reason + ")"};
}

std::string installed_release_path(const std::string& data_dir, const std::string& channel) {
  return core::join_path(data_dir, core::channel_file_name(INSTALLED_RELEASE_NAME, channel));
}

std::string date_text(int64_t seconds) {
  std::string text = utc_text(seconds);
  // "2026-12-19T10:00:00Z" reads as "2026-12-19 10:00 UTC".
  return text.empty() ? std::string("an unknown date") : text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
}

// Every text the run fetched whole is judged here: the signed body, which may be parsed.
Judged<std::string_view> signed_text(const LimitedBody& body) {
  if (body.oversized) return not_signed(core::string_printf("larger than %zu MiB", SIGNED_RELEASE_LIMIT / 1048576));
  VerifiedText verified = verify_release_text(body.text, release_keys());
  if (verified.check == SignatureCheck::Signed) return verified.body;
  if (body.cut_short())
    return not_signed(core::string_printf("cut short at %zu of %zu bytes", body.text.size(), body.announced));
  if (verified.check == SignatureCheck::NotSigned) return not_signed("bad signature or another key");
  return not_signed("unreadable: no signature line");
}

// Room for as many files as the body has lines long enough to be one ("file ", a size,
// both digests and a path), and for the rest of those lines as paths: the index is
// made once at its size instead of growing through copies to twice what it needs.
void reserve_index(ReleaseIndex& index, std::string_view body) {
  const core::LongLines room = core::count_long_lines(body, 5 + 2 + 33 + 65 + 1);
  index.digests.slots.reserve(room.count);
  index.digests.names.reserve(room.extra_bytes);
  index.records.reserve(room.count);
}

Judged<void> judge(const core::RunContext& context, const SignedRelease& release, int64_t now) {
  if (release.game.path != core::GAME_EXE_NAME || release.updater.path != core::UPDATER_EXE_NAME)
    return Refusal{"The server's release is for " + release.game.path + " and " + release.updater.path + ", not " +
                   core::GAME_EXE_NAME + " and " + core::UPDATER_EXE_NAME};
  uint64_t installed = installed_release(context.data_dir, context.options.channel);
  if (release.number < installed)
    return Refusal{core::string_printf("The server's release %llu is older than the installed release %llu",
                                       static_cast<unsigned long long>(release.number),
                                       static_cast<unsigned long long>(installed))};
  if (now > release.expires) {
    // Releases are signed to last days or weeks: one that ran out only just may be the
    // player's clock running ahead.
    const std::string clock = now - release.expires < CLOCK_HINT_SECONDS
                                  ? " (check the PC's clock: it reads " + date_text(now) + ")"
                                  : std::string();
    return Refusal{core::string_printf("The server's release %llu expired on %s%s",
                                       static_cast<unsigned long long>(release.number),
                                       date_text(release.expires).c_str(), clock.c_str())};
  }
  return {};
}

}  // namespace

ReleaseOutcome obtain_signed_release(const core::RunContext& context, int64_t now) {
  ReleaseOutcome outcome;
  LimitedBody body;
  std::string ignored;
  HostFetch fetch = fetch_from_hosts(
      context,
      [&body](plat::Session& session, std::string& text) {
        body = fetch_limited(session, SIGNED_RELEASE_PATH, SIGNED_RELEASE_LIMIT);
        // An answer too large is still this host's answer: it is refused below, not
        // taken for a host that cannot be reached.
        if (body.oversized && body.result.net != plat::Net::Cancelled) return plat::NetResult{plat::Net::Ok, 0, 0};
        // Only the start is looked at (an HTML page counts as not found); the body
        // itself stays where it is, up to 64 MiB.
        text.assign(body.text, 0, std::min<size_t>(body.text.size(), 4096));
        return body.result;
      },
      ignored);
  if (fetch.cancelled) {
    outcome.cancelled = true;
    return outcome;
  }
  if (!fetch.ok) {
    if (fetch.not_found) {
      refuse(Refusal{std::string("The update server has no signed release (") +
                     core::channel_site_path(context.options.channel) + SIGNED_RELEASE_PATH + ")"});
    } else {
      outcome.unreachable = true;
      report_host_failure(fetch);
    }
    return outcome;
  }
  Judged<std::string_view> signed_body = signed_text(body);
  if (!signed_body) {
    refuse(signed_body.error());
    return outcome;
  }
  reserve_index(outcome.index, *signed_body);
  ReleaseParse parsed =
      parse_release_body(*signed_body, [&outcome](const ReleaseFile& file) { index_file(outcome.index, file); });
  if (!parsed.release) {
    outcome.index = ReleaseIndex{};
    refuse(not_signed(core::string_printf("unreadable: line %zu", parsed.bad_line)));
    return outcome;
  }
  if (Judged<void> judged = judge(context, *parsed.release, now); !judged) {
    outcome.index = ReleaseIndex{};
    refuse(judged.error());
    return outcome;
  }
  core::log_session_only(core::string_printf("Signed release %llu, made %s, expires %s",
                                 static_cast<unsigned long long>(parsed.release->number),
                                 date_text(parsed.release->made).c_str(), date_text(parsed.release->expires).c_str()));
  outcome.release = std::move(parsed.release);
  outcome.host = fetch.host;
  return outcome;
}

uint64_t installed_release(const std::string& data_dir, const std::string& channel) {
  plat::Result<std::FILE*> file = plat::open_file(installed_release_path(data_dir, channel), "rb");
  if (!file) return 0;
  char text[32] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, *file);
  std::fclose(*file);
  uint64_t number = 0;
  for (size_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (number > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return number;
}

void remember_installed_release(const std::string& data_dir, uint64_t number, const std::string& channel) {
  if (number <= installed_release(data_dir, channel)) return;
  std::string path = installed_release_path(data_dir, channel);
  std::string tmp = path + ".tmp";
  plat::Result<std::FILE*> file = plat::open_file(tmp, "wb");
  if (!file) return;
  std::string text = std::to_string(number) + "\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), *file) == text.size();
  ok = std::fclose(*file) == 0 && ok;
  if (!ok || !plat::move_replace(tmp, path)) plat::remove_file(tmp);
}

std::string release_list_text(const ReleaseIndex& index) {
  std::string text;
  // The second term is one line feed per path.
  text.reserve(index.digests.names.size() + index.digests.slots.size());
  for (const ManifestDigests::Slot& slot : index.digests.slots) {
    text += index.digests.name(slot);
    text += '\n';
  }
  return text;
}

void index_file(ReleaseIndex& index, const ReleaseFile& file) {
  // The release's paths are in rising byte order, each once, and use '/' alone: they are
  // the table's order and keys already.
  ManifestDigests::Slot slot;
  slot.at = static_cast<uint32_t>(index.digests.names.size());
  slot.size = static_cast<uint32_t>(file.path.size());
  slot.md5 = core::md5_digest(file.md5).value_or(core::Md5Digest{});
  index.digests.names += file.path;
  index.digests.slots.push_back(slot);
  ReleaseIndex::Record record;
  record.size = file.size;
  core::hex_bytes(file.sha256, record.sha256.data(), record.sha256.size());
  index.records.push_back(record);
}

bool signed_record(const ReleaseIndex& index, const std::string& path, uint64_t& size, std::string& sha256) {
  size_t at = manifest_index(index.digests, path);
  // A position past the end means the path is not listed; size and sha256 then keep what the
  // caller had in them.
  if (at >= index.records.size()) return false;
  size = index.records[at].size;
  sha256 = plat::bytes_hex(index.records[at].sha256.data(), index.records[at].sha256.size());
  return true;
}

}  // namespace engine
