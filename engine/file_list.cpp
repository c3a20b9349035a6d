#include "engine/file_list.h"

#include <set>

#include "core/log.h"
#include "core/options.h"
#include "core/shared_state.h"
#include "core/strings.h"
#include "engine/md5_cache.h"
#include "engine/own_files.h"
#include "engine/path_rules.h"
#include "engine/pause.h"
#include "plat/files.h"
#include "plat/time.h"
#include "plat/tls.h"

namespace engine {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An HTML page (an error page of a proxy or a misconfigured server) is no file list.
bool looks_like_html(const std::string& text) {
  for (char c : core::without_utf8_bom(text))
    if (!is_blank(c)) return c == '<';
  return false;
}

bool ends_with_tmp(const std::string& key) {
  return key.size() > 4 && key.compare(key.size() - 4, 4, ".tmp") == 0;
}

// A download writes target + ".tmp" and the cache and the release record save through
// their own ".tmp", so a listed name that is one of those files would be written by two
// owners at once. The names are compared under Windows rules on every system, as one
// release serves both.
struct OwnFiles {
  std::string cache = same_file_key(MD5_CACHE_NAME, true);
  std::string cache_tmp = same_file_key(std::string(MD5_CACHE_NAME) + ".tmp", true);
  std::string record = same_file_key(INSTALLED_RELEASE_NAME, true);
  std::string record_tmp = same_file_key(std::string(INSTALLED_RELEASE_NAME) + ".tmp", true);
  std::string listed = same_file_key(engine::LISTED_RECORD_NAME, true);
  std::string listed_tmp = same_file_key(std::string(engine::LISTED_RECORD_NAME) + ".tmp", true);

  // A channel's own files are these names with "-" and the channel's name after them.
  bool has(const std::string& key) const {
    return key == cache || key == cache_tmp || key == record || key == record_tmp || key == listed ||
           key == listed_tmp || is_channel_file(key, cache) || is_channel_file(key, record) ||
           is_channel_file(key, listed);
  }
  static bool is_channel_file(const std::string& key, const std::string& name) {
    return key.size() > name.size() + 1 && key.compare(0, name.size(), name) == 0 && key[name.size()] == '-';
  }
};

// Most lists hold neither a ".tmp" name nor one of the updater's own, and then nothing
// is refused: the keys of the whole list are worth remembering only when one is there.
bool may_share_files(const std::vector<FileEntry>& entries, const OwnFiles& own) {
  std::string key;
  for (const FileEntry& entry : entries) {
    build_same_file_key(entry.path, key, true);
    if (ends_with_tmp(key) || own.has(key)) return true;
  }
  return false;
}

std::vector<FileEntry> without_shared_files(std::vector<FileEntry> entries, std::vector<RefusedLine>* refused) {
  const OwnFiles own;
  if (!may_share_files(entries, own)) return entries;
  std::set<std::string> targets;
  for (const FileEntry& entry : entries) targets.insert(same_file_key(entry.path, true));
  std::vector<FileEntry> kept;
  std::string key;
  for (FileEntry& entry : entries) {
    build_same_file_key(entry.path, key, true);
    std::string reason;
    if (key == own.cache || key == own.cache_tmp || OwnFiles::is_channel_file(key, own.cache)) {
      reason = "is the name of the updater's MD5 cache";
    } else if (key == own.record || key == own.record_tmp || OwnFiles::is_channel_file(key, own.record)) {
      reason = "is the name of the updater's record of the installed release";
    } else if (key == own.listed || key == own.listed_tmp || OwnFiles::is_channel_file(key, own.listed)) {
      reason = "is the name of the updater's record of the listed files";
    } else if (ends_with_tmp(key) && targets.count(key.substr(0, key.size() - 4))) {
      reason = "is the temporary file of another listed file";
    }
    if (reason.empty()) {
      kept.push_back(std::move(entry));
    } else if (refused) {
      refused->push_back(RefusedLine{entry.path, reason});
    }
  }
  return kept;
}

// A refused line may hold control bytes; the log shows them as \xNN.
std::string printable(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F)
      out += core::string_printf("\\x%02X", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// No more entries than lines with something besides blanks: the vector is made once at
// its size instead of growing through copies to half again what it needs, which for a
// large game's list is megabytes held while the check's other tables are built. Blank
// lines are not counted, so a list made of line feeds reserves nothing.
size_t filled_lines(const std::string& text) {
  size_t count = 0;
  bool filled = false;
  for (char c : text) {
    if (c == '\n') {
      count += filled;
      filled = false;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      filled = true;
    }
  }
  return count + filled;
}

std::string trimmed(const std::string& text, size_t begin, size_t end) {
  auto trim = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (begin < end && trim(text[begin])) ++begin;
  while (end > begin && trim(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string local_path_of(const std::string& data_dir, const FileEntry& entry) {
  return core::join_path(data_dir, entry.path);
}

bool refused_at_once(const plat::NetResult& result, uint64_t elapsed_ms) {
  return result.net == plat::Net::Error && result.code == plat::NET_CANNOT_CONNECT && elapsed_ms < FAST_REFUSAL_MS;
}

HostFetch fetch_from_hosts(const core::RunContext& context, const HostRequest& request, std::string& text) {
  const std::vector<std::string>& hosts = context.update_hosts;
  HostFetch fetch;
  for (int pass = 0; pass < FILE_LIST_PASSES; ++pass) {
    if (context.stop.stop_requested()) break;
    if (pass > 0) {
      core::set_status(core::string_printf("Can't reach the update server - trying again (%d of %d)...", pass + 1,
                               FILE_LIST_PASSES));
      engine_pause(run_pauses().file_list_pass, 2000u << pass);
    }
    fetch.retry = false;
    fetch.network_failed = false;
    fetch.not_found = true;
    for (const std::string& host : hosts) {
      if (context.stop.stop_requested()) break;
      const uint64_t started = plat::tick_ms();
      plat::SessionPtr attempt = plat::connect_session(host, context.stop);
      if (!attempt) {
        fetch.last_error = "could not start networking";
        fetch.retry = true;
        fetch.network_failed = true;
        fetch.not_found = false;
        continue;
      }
      plat::NetResult result = request(*attempt, text);
      if (result.net == plat::Net::Ok && looks_like_html(text)) result = {plat::Net::NotFound, 0, 0};
      if (result.net == plat::Net::Ok) {
        core::log_line("Update server: " + host, core::FeedColor::Muted);
        fetch.ok = true;
        fetch.host = host;
        return fetch;
      }
      if (result.net == plat::Net::Cancelled) {
        fetch.cancelled = true;
        return fetch;
      }
      // Nothing listens there: another pass in a few seconds would hear the same, so
      // only a failure that may pass (a time-out, a reset, a lost answer) is retried.
      if (result.net == plat::Net::Error) {
        fetch.network_failed = true;
        if (!engine::refused_at_once(result, plat::tick_ms() - started)) fetch.retry = true;
      }
      if (result.net != plat::Net::NotFound) fetch.not_found = false;
      fetch.last_error = host + ": " + plat::fetch_error_text(result);
      fetch.last_result = result;
      if (pass == 0) fetch.first_pass_errors.push_back(fetch.last_error);
    }
    if (!fetch.retry) break;
  }
  fetch.host = hosts.empty() ? std::string() : hosts.front();
  if (hosts.empty()) fetch.not_found = false;
  return fetch;
}

std::string host_failure_hint(const plat::NetResult& last, bool network_failed) {
  if (!network_failed) return std::string();
  const bool secure = last.net == plat::Net::Error &&
                      (last.code == plat::NET_SECURE_FAILURE || last.code == plat::NET_SECURE_CHANNEL_ERROR);
  if (!secure) return "Check your internet connection. If it keeps failing, allow FNH_Updater in your antivirus / firewall.";
  const uint32_t trust = plat::InvalidCa | plat::NotPinnedRoot | plat::NameMismatch | plat::InvalidCert | plat::Revoked;
  // The reason itself says to check the clock; the connection is fine.
  if ((last.secure_flags & plat::DateInvalid) && !(last.secure_flags & trust)) return std::string();
  if (last.secure_flags & trust)
    return "The update server's certificate is not trusted by this PC, so nothing was downloaded. An antivirus or "
           "a proxy that scans HTTPS can cause this.";
  return "A secure connection to the update server could not be made, so nothing was downloaded.";
}

void report_host_failure(const HostFetch& fetch) {
  for (const std::string& error : fetch.first_pass_errors) core::log_line("  " + error, core::FeedColor::Bad);
  core::log_line("Could not reach the update server. Last error - " + fetch.last_error, core::FeedColor::Bad);
  const std::string hint = host_failure_hint(fetch.last_result, fetch.network_failed);
  if (!hint.empty()) core::log_line(hint, core::FeedColor::Bad);
}

FileListAnswer fetch_file_list(const core::RunContext& context) {
  FileListAnswer answer;
  HostFetch fetch = fetch_from_hosts(
      context,
      [](plat::Session& session, std::string& out) { return plat::fetch_once(session, FILE_LIST_PATH, out); },
      answer.text);
  answer.ok = fetch.ok;
  answer.host = fetch.host;
  if (fetch.ok || fetch.cancelled) return answer;
  // Every host answered that the channel's list is not there: a misspelt name, not a network.
  const std::string& channel = context.options.channel;
  if (fetch.not_found && !channel.empty()) {
    core::log_line("The update server has no channel named " + channel + " (" + core::channel_site_path(channel) +
                       FILE_LIST_PATH + " not found)",
                   core::FeedColor::Bad);
    answer.no_channel = true;
    return answer;
  }
  report_host_failure(fetch);
  return answer;
}

std::vector<FileEntry> parse_file_list(const std::string& listed, std::vector<RefusedLine>* refused) {
  const std::string text(core::without_utf8_bom(listed));
  std::vector<FileEntry> entries;
  entries.reserve(filled_lines(text));
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = trimmed(text, pos, end);
    std::string reason = line.empty() ? std::string() : listed_path_refusal(line);
    if (!reason.empty()) {
      if (refused) refused->push_back(RefusedLine{line, reason});
    } else if (!line.empty()) {
      entries.emplace_back().path = std::move(line);
    }
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return without_shared_files(std::move(entries), refused);
}

void report_refused_lines(const std::vector<RefusedLine>& refused) {
  if (refused.empty()) return;
  // Without a session log the lines are named in the feed, so that nothing is lost.
  const bool logged = core::session_log_open();
  for (const RefusedLine& r : refused) {
    const std::string text = "Skipped list line \"" + printable(r.line) + "\": " + r.reason;
    if (logged)
      core::log_session_only(text);
    else
      core::log_line("  " + text, core::FeedColor::Muted);
  }
  const size_t n = refused.size();
  if (!logged) return;
  core::log_line(core::string_printf("%zu line%s of the file list skipped - %s names %s", n, n == 1 ? "" : "s", core::SESSION_LOG_NAME,
                         n == 1 ? "it" : "them"),
           core::FeedColor::Muted);
}

std::string first_token_lower(const std::string& checksum_text) {
  // A byte-order mark before the digest is no part of it, blanks around it or not.
  std::string_view text = checksum_text;
  size_t begin = 0;
  for (;;) {
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    std::string_view rest = core::without_utf8_bom(text.substr(begin));
    if (rest.size() == text.size() - begin) break;
    begin = text.size() - rest.size();
  }
  size_t end = begin;
  while (end < text.size() && !is_blank(text[end])) ++end;
  std::string token(text.substr(begin, end - begin));
  for (char& c : token)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return token;
}

bool usable_md5(const std::string& token) {
  if (token.size() != 32) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace engine
