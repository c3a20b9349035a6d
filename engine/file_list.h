#pragma once
// The file list: fetching it from the hosts, parsing it, its entries.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/options.h"
#include "plat/http.h"

namespace engine {

inline constexpr const char* FILE_LIST_PATH = "/dat/filelist.txt";
inline constexpr int FILE_LIST_PASSES = 3;

// One listed data file and the results of its check.
struct FileEntry {
  std::string path;        // as listed: letter case and separators unchanged
  std::string server_md5;  // first token of the server's ".md5" text, lower-cased
  plat::NetResult md5;      // how the checksum text was fetched
  bool checked = false;
  bool needs_update = false;
  bool local_newer = false;
  bool md5_from_manifest = false;  // server_md5 came from the release's checksum manifest
  uint64_t remote_size = 0;
};

// join_path(data_dir, entry.path): made when asked for, as a hundred thousand entries
// would otherwise hold a hundred thousand copies of the data folder's path.
std::string local_path_of(const std::string& data_dir, const FileEntry& entry);

struct FileListAnswer {
  // True: text holds the list and host names the host that gave it, the host of every
  // later request of the run. False: cancelled, or every attempt failed and the
  // failure lines have been logged (host is the primary host again).
  bool ok = false;
  // False: the hosts answered that the run's channel has no list (a name the site lacks).
  bool no_channel = false;
  std::string text;
  std::string host;
};

// Fetches "/dat/filelist.txt" from context's primary, else its fallback host, in up to
// three passes, with context's pause between passes.
FileListAnswer fetch_file_list(const core::RunContext& context);

// The host rules of the file list for any text the run fetches once: the primary, else
// the fallback host, in up to three passes; a body that looks like an HTML page counts
// as not found. Nothing is logged but the "Update server: " line of the host that answered.
// request makes one attempt over a session opened to one of hosts.
struct HostFetch {
  bool ok = false;         // text holds the answer; host gave it
  std::string host;        // the host that answered; without an answer the primary host
  bool cancelled = false;  // nothing more to report
  bool retry = false;           // the last pass had a network failure worth another pass
  bool network_failed = false;  // the last pass had a network failure of any kind
  bool not_found = false;  // every host of the last pass answered "not found"
  std::vector<std::string> first_pass_errors;  // "host: reason"
  std::string last_error;
  plat::NetResult last_result;  // of last_error
};
using HostRequest = std::function<plat::NetResult(plat::Session& session, std::string& text)>;
HostFetch fetch_from_hosts(const core::RunContext& context, const HostRequest& request, std::string& text);

// The record of the listed paths the updater answers for, one per line, in the data
// folder (engine/removed_files).
inline constexpr const char* LISTED_RECORD_NAME = ".fnh_listed";

// A connection refused this soon is the host's own answer that nothing listens there
// (or that the machine has no route to it), not a network that may come back: the
// fetch reports it after its pass instead of waiting out the passes after it. The
// bound is wide enough for Windows, which tries a refused connection again for about
// two seconds, and short of a connect that gives up after its SYNs went unanswered.
inline constexpr uint64_t FAST_REFUSAL_MS = 5000;
bool refused_at_once(const plat::NetResult& result, uint64_t elapsed_ms);

// The line after a failed fetch that says what to do, chosen by its last failure: the
// connection and the firewall for a network failure; a certificate the PC does not
// trust; nothing for a certificate date, whose reason already names the clock; empty
// when no host had a network failure.
std::string host_failure_hint(const plat::NetResult& last, bool network_failed);

// The failure lines of a fetch that every host failed.
void report_host_failure(const HostFetch& fetch);

// A list line the updater does not take, and why.
struct RefusedLine {
  std::string line;
  std::string reason;
};

// One FileEntry per usable line, in order; each refused line, when asked for, in refused.
std::vector<FileEntry> parse_file_list(const std::string& text, std::vector<RefusedLine>* refused = nullptr);
// Lets a studio find its mistake: one session-log line per refused line (the line and
// why), and one muted feed line with their number; without a session log, one muted
// feed line per refused line.
void report_refused_lines(const std::vector<RefusedLine>& refused);

// The first blank-delimited token, letters A-Z lowered.
std::string first_token_lower(const std::string& text);

// A digest from a checksum text that can be compared at all: 32 lower-case hex
// characters. Anything else would differ from every file and be downloaded again
// and again.
bool usable_md5(const std::string& token);

}  // namespace engine
