// fnh-publish: turns a release folder into the folder an update server hosts.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/options.h"
#include "core/strings.h"
#include "core/version.h"
#include "engine/signed_release.h"
#include "tools/publish/publish.h"

namespace {

// Printed with fputs, so a percent sign in it needs no doubling. The defaults, limits and exit
// statuses it quotes are plain text and have to be changed by hand along with the code behind
// them.
const char* HELP =
    "Usage: fnh-publish --game <release folder> --updater <FNH_Updater or FNH_Updater.exe> --out <site folder>\n"
    "                   [--sign <private key> [--release N] [--valid-days D]] [--notes FILE]\n"
    "                   [--channel NAME] [--change-platform]\n"
    "       fnh-publish --new-key <private key file>\n"
    "\n"
    "Writes the folder that a static HTTPS server (or a CDN bucket) hosts for the updater:\n"
    "  dat/filelist.txt      every data path, one per line, '/' separators, sorted by bytes\n"
    "  dat/<path>            the data files, and dat/<path>.md5 with \"digest  file name\" for each\n"
    "  dat/filelist.md5      all data checksums in md5sum's format (check with: md5sum -c filelist.md5)\n"
    "  client/<game>         the game executable and client/<game>.md5\n"
    "  client/<updater>      the updater and client/<updater>.md5\n"
    "  blocks/<md5>          for each data file of 16 MiB or more, its block list (named by its\n"
    "                        content, cacheable for ever): players with an older copy fetch\n"
    "                        only the blocks they lack\n"
    "  dat/release.signed    with --sign: the signed release (number, lifetime, and the size, MD5\n"
    "                        and SHA-256 of every file above), put into place last\n"
    "\n"
    "The release folder is laid out like an installed game: the game executable (Fernhollow.exe\n"
    "or Fernhollow.x86_64) at its top, the data files under dat/. Other files at its top are\n"
    "not published.\n"
    "\n"
    "Everything is checked before the first write: a path that the updater would skip or could\n"
    "not store (\"..\", ':', a backslash, control characters, an empty or \".\" name, a leading\n"
    "space, a name ending in a space or a dot, a \".tmp\" name, the updater's MD5 cache, a data file named like another's\n"
    "checksum text, the site's own list names), a name too long for the site's file system once\n"
    "\".md5\" is added, a file that cannot be read, a file where the site holds a folder or the\n"
    "reverse. Any of them is named with its reason, and then nothing is written.\n"
    "\n"
    "Options:\n"
    "  --sign FILE          sign the release with this private key (readable by its owner only);\n"
    "                       updaters built with the matching public key install nothing else.\n"
    "                       The updater must trust this key (its FNH_RELEASE_KEYS), and so must the\n"
    "                       site's current updater (and those of the live site and every channel,\n"
    "                       whose releases' keys this updater must trust in turn), or players\n"
    "                       would refuse this release or the next; an updater whose keys differ\n"
    "                       from the site's updater's must have\n"
    "                       a higher version; the game and the updater must be of one platform\n"
    "  --release N          the signed release's number; it must be above the site's (default: the\n"
    "                       site's number + 1). Needed when the site holds no signed release: a\n"
    "                       default would start again at 1, below what players installed\n"
    "  --valid-days D       how long players' updaters accept the release (default 30); publish\n"
    "                       again before it runs out\n"
    "  --notes FILE         release notes for players: a short UTF-8 text (at most 16 KiB), published\n"
    "                       as dat/release-notes.txt beside the data (listed, checksummed and signed\n"
    "                       like them); updaters show it after a run that installed it. Without\n"
    "                       --notes a release has none\n"
    "  --new-key FILE       make a key pair: FILE (private, mode 0600) and FILE.pub (public, for the\n"
    "                       FNH_RELEASE_KEYS build setting); never publish FILE\n"
    "  --dry-run            print what a publish would add, change and remove (counts and\n"
    "                       megabytes) and write nothing\n"
    "  -v, --verbose        also name each file added, changed and removed\n"
    "  --allow-removals     go ahead with a release that removes every data file of the site,\n"
    "                       or more than half of them (refused without it: a wrong --game?)\n"
    "  --follow-links       publish what links pointing outside the release folder point at\n"
    "                       (refused without it; links inside the release are always followed)\n"
    "  --windows-names      also refuse Windows device names (CON, NUL, COM1...), the characters\n"
    "                       < > \" | ? * and names that differ only in letter case (the default)\n"
    "  --no-windows-names   accept those (a release only for Linux players)\n"
    "  --channel NAME       publish into the channel NAME's site, <site folder>/channels/NAME/, laid out\n"
    "                       like the live site (letters, digits, '-' and '_'); players' updaters\n"
    "                       started with --channel NAME use it, the others the live site\n"
    "  --change-platform    publish a release for the other platform into a site that holds a\n"
    "                       Windows or Linux release (refused without it: each platform has its\n"
    "                       own site)\n"
    "  -h, --help           this text\n"
    "  --version            the version of fnh-publish (that of the updater it is built with)\n"
    "\n"
    "Publishing again is safe while players update. Unchanged files are not touched (same bytes\n"
    "and times, so caches stay valid). Every new and changed file is first written whole into\n"
    "<site>/.fnh-publish-tmp and checked; then, with no copying left to do, each data file is\n"
    "renamed into place with its checksum text right after it, then the client executables the\n"
    "same way, then dat/filelist.md5, then dat/filelist.txt; the data files the new list no\n"
    "longer names are removed last. A failure before the list is in place puts back every file\n"
    "already renamed, so the site holds the previous release whole. The staging needs free\n"
    "space for all new and changed files at once.\n"
    "\n"
    "The updater's version marker is printed; an updater without one is refused, and a warning\n"
    "says when its version is not newer than the one already in the site (refused when its\n"
    "release keys differ from that one's: raise the version). An updater with release keys is\n"
    "published only with --sign.\n"
    "Exit status: 0 published, 1 refused or failed, 2 wrong usage.\n";

// Returns the exit status for wrong usage, so main can return the call directly. The text goes in
// through %s because it may hold an argument the user typed, whose percent signs must not be read
// as a format.
int usage_error(const char* text) {
  std::fprintf(stderr, "fnh-publish: %s\nTry fnh-publish --help.\n", text);
  return 2;
}

int new_key(const std::string& file) {
  publish::Result<void> made = publish::make_key_pair(file);
  if (!made) {
    std::fprintf(stderr, "fnh-publish: %s\n", made.error().text.c_str());
    return 1;
  }
  std::printf("Private key: %s (mode 0600). Keep it offline and backed up; it must never be published.\n"
              "Public key:  %s.pub (build it into the updater: -DFNH_RELEASE_KEYS=%s.pub)\n",
              file.c_str(), file.c_str(), file.c_str());
  return 0;
}

// A whole decimal number within [low, high]; empty otherwise.
std::optional<uint64_t> number_argument(const char* text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value);
  // Each test catches another kind of bad input: "abc" parses nothing, "30x" stops before the end,
  // a value beyond 64 bits is reported as an error, and "0" falls below a low bound of 1. "-5"
  // fails too, since from_chars takes no minus sign for an unsigned type.
  if (error != std::errc() || at != end || at == text || value < low || value > high) return std::nullopt;
  return value;
}

// A megabyte here is 1024 * 1024 bytes, the same divisor as in main's closing line: 1572864 bytes
// give "1.5 MB", and 40000 bytes show as "0.0 MB".
std::string megabytes(uint64_t bytes) { return core::string_printf("%.1f MB", static_cast<double>(bytes) / 1048576.0); }

std::string files_text(size_t count) { return core::string_printf("%zu file%s", count, count == 1 ? "" : "s"); }

std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
  return all;
}

// Serves both the dry run and a finished publish. "add   " is padded to the six letters of
// "change" and "remove", which lines up the paths.
void print_names(const publish::PublishPlan& plan) {
  // A change also covers a file whose bytes are the same but whose checksum text in the site
  // differs, so a name listed here need not mean new data.
  for (const publish::PlannedFile& file : plan.files)
    if (file.change != publish::Change::Same)
      std::printf("  %s %s\n", file.change == publish::Change::Added ? "add   " : "change", file.site_path.c_str());
  for (const publish::PlannedRemoval& removal : plan.removals) std::printf("  remove %s\n", removal.site_path.c_str());
}

void print_plan(const publish::PublishPlan& plan, bool verbose) {
  // plan.files holds the data files and the two executables, so the file list, the checksum
  // manifest and the signed release are in none of these counts.
  publish::PlanCounts counts = publish::plan_counts(plan);
  std::printf("Dry run: nothing written to %s\n", plan.request.out.string().c_str());
  // A change of the checksum text alone counts as a file but adds no bytes, so "change 1 file (0.0
  // MB)" is possible. Each planned file is either added, changed or the same, hence the
  // subtraction: 10 files with 2 added and 3 changed leave 5 unchanged.
  std::printf("Would add %s (%s), change %s (%s), remove %s (%s); %zu unchanged\n", files_text(counts.added).c_str(),
              megabytes(counts.added_bytes).c_str(), files_text(counts.changed).c_str(),
              megabytes(counts.changed_bytes).c_str(), files_text(counts.removed).c_str(),
              megabytes(counts.removed_bytes).c_str(), counts.files - counts.added - counts.changed);
  // A release number of 0 stands for an unsigned plan: plan_signature sets the number and the
  // expiry together, and only once the signed text has been made.
  if (plan.release_number != 0)
    std::printf("Would sign release %llu, valid until %s\n", static_cast<unsigned long long>(plan.release_number),
                engine::utc_text(plan.release_expires).c_str());
  if (verbose) print_names(plan);
}

// A failed write says exactly where the site stands.
void print_failure(const publish::PublishReport& report) {
  // Both conditions must hold before the previous release may be called unchanged: the writer
  // reports the site as untouched, and no file is left in its published list. Otherwise two lists
  // tell what went out and what did not.
  if (!report.site_touched && report.published.empty()) {
    // A count of 0 adds nothing to the message, 1 gives "(the 1 file already renamed into place
    // was put back)", and 3 gives "the 3 files" and "were".
    std::string put_back = report.put_back == 0 ? "" :
        core::string_printf(" (the %zu file%s already renamed into place %s put back)", report.put_back,
                      report.put_back == 1 ? "" : "s", report.put_back == 1 ? "was" : "were");
    std::fprintf(stderr, "fnh-publish: nothing published%s; the site holds the previous release unchanged\n",
                 put_back.c_str());
    return;
  }
  std::fprintf(stderr, "fnh-publish: published before the failure (each with its checksum text): %s\n",
               joined(report.published).c_str());
  std::fprintf(stderr, "fnh-publish: not published: %s\n", joined(report.not_published).c_str());
}

// A test stops the publish at a chosen write, as a slow disk or the scheduler might,
// to see what players meet in the site at that moment.
publish::WriteStepHook pause_hook() {
  const char* at = std::getenv("FNH_PUBLISH_PAUSE_AT_STEP");
  if (!at || !*at) return {};
  // Text that does not start with a number becomes 0. The lambda holds the parsed step by value,
  // so it no longer needs the environment's text once this function has returned.
  size_t step = std::strtoull(at, nullptr, 10);
  return [step](size_t now, size_t total) {
    if (now != step) return;
    std::fprintf(stderr, "fnh-publish: pausing before write step %zu of %zu\n", now, total);
    std::fflush(stderr);
    // SIGSTOP cannot be caught or ignored: the process halts here until a SIGCONT arrives, and
    // then the hook returns to the writer.
    std::raise(SIGSTOP);
  };
}

}  // namespace

// Runs in stages: the arguments fill a PublishRequest, plan_publish turns it into a plan, the
// plan's messages are printed, and write_publish carries the plan out. An error in one stage ends
// the run before the next, with status 2 for the arguments and 1 for the plan or the write.
// Warnings go to stderr and leave the exit status alone.
int main(int argc, char** argv) {
  publish::PublishRequest request;
  bool dry_run = false, verbose = false;
  std::string channel;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option at the very end of the line lacks its value; its branch then does not match, and
    // the last else reports it. A value is taken as it stands, so "--game --out" makes "--out" the
    // release folder.
    bool has_value = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      std::fputs(HELP, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("fnh-publish %s\n", core::UPDATER_VERSION);
      return 0;
    } else if (arg == "--windows-names" || arg == "--no-windows-names") {
      request.rules.windows_names = arg == "--windows-names";
    } else if (arg == "--allow-removals") {
      request.allow_removals = true;
    } else if (arg == "--follow-links") {
      request.follow_links = true;
    } else if (arg == "--change-platform") {
      request.change_platform = true;
    } else if (arg == "--dry-run") {
      dry_run = true;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "--new-key" && has_value) {
      // Returns at once: publish options to the left are dropped and those to the right are not
      // read.
      return new_key(argv[++i]);
    } else if (arg == "--channel" && has_value) {
      channel = argv[++i];
      // The name becomes part of the site's path below, so it is checked before a path is built
      // from it. An empty refusal means that it is accepted.
      std::string refusal = core::channel_name_refusal(channel);
      if (!refusal.empty()) return usage_error(refusal.c_str());
    } else if (arg == "--notes" && has_value) {
      request.notes = argv[++i];
    } else if (arg == "--sign" && has_value) {
      request.signing.key_file = argv[++i];
    } else if (arg == "--release" && has_value) {
      // The low bound of 1 keeps 0 free to mean that no --release was given, which the check for
      // --sign below relies on.
      std::optional<uint64_t> number = number_argument(argv[++i], 1, UINT64_MAX);
      if (!number) return usage_error("--release needs a whole number from 1 up");
      request.signing.release = *number;
    } else if (arg == "--valid-days" && has_value) {
      std::optional<uint64_t> days = number_argument(argv[++i], 1, publish::MAX_VALID_DAYS);
      if (!days) return usage_error("--valid-days needs a whole number of days from 1 to 3650");
      request.signing.valid_days = static_cast<int>(*days);
    } else if ((arg == "--game" || arg == "--updater" || arg == "--out") && has_value) {
      std::filesystem::path& target = arg == "--game" ? request.game : arg == "--updater" ? request.updater : request.out;
      target = argv[++i];
    } else {
      return usage_error(("unknown or incomplete argument " + arg).c_str());
    }
  }
  // --help, --version and --new-key have returned by now, so what is left is a publish or a dry
  // run, and both need all three paths.
  if (request.game.empty() || request.updater.empty() || request.out.empty())
    return usage_error("--game, --updater and --out are all needed");
  // A channel's site lies inside the live one, laid out the same way.
  if (!channel.empty()) {
    // The live folder has to be saved before out moves into the channel: the plan looks from it
    // for the other sites whose keys must agree. Doing this after the loop lets --channel and
    // --out come in either order.
    request.live_site = request.out;
    // Under /= a path starting with a slash would replace request.out instead of extending it,
    // hence the cut first character. With --out site and --channel beta the result is
    // site/channels/beta.
    request.out /= core::channel_site_path(channel).substr(1);
  }
  if (request.signing.key_file.empty() &&
      (request.signing.release != 0 || request.signing.valid_days != publish::DEFAULT_VALID_DAYS))
    return usage_error("--release and --valid-days go with --sign");

  publish::PublishPlan plan = publish::plan_publish(request);
  for (const std::string& warning : plan.warnings) std::fprintf(stderr, "fnh-publish: warning: %s\n", warning.c_str());
  for (const std::string& error : plan.errors) std::fprintf(stderr, "fnh-publish: %s\n", error.c_str());
  // A version of 0 means that none was read, for example because an earlier check ended the plan
  // or the updater holds no marker. A known version is printed even when errors refuse the
  // release.
  if (plan.updater_version != 0)
    std::printf("Updater %s, version %s\n", request.updater.filename().string().c_str(),
                engine::version_text(plan.updater_version).c_str());
  // Stands before the dry-run test, so a dry run of a release that would be refused also ends with
  // status 1.
  if (!plan.errors.empty()) {
    std::fprintf(stderr, "fnh-publish: nothing published\n");
    return 1;
  }
  if (dry_run) {
    print_plan(plan, verbose);
    return 0;
  }
  publish::PublishReport report = publish::write_publish(plan, pause_hook());
  // The report may repeat warnings of the plan, which have been printed above; only those with a
  // new text are shown.
  for (const std::string& warning : report.warnings)
    if (std::find(plan.warnings.begin(), plan.warnings.end(), warning) == plan.warnings.end())
      std::fprintf(stderr, "fnh-publish: warning: %s\n", warning.c_str());
  for (const std::string& error : report.errors) std::fprintf(stderr, "fnh-publish: %s\n", error.c_str());
  if (!report.ok) {
    print_failure(report);
    return 1;
  }
  std::printf("Published %zu files (%.1f MB) to %s: %zu changed, %zu removed since last time\n", report.files,
              static_cast<double>(report.bytes) / 1048576.0, request.out.string().c_str(), report.changed,
              report.removed);
  if (plan.release_number != 0)
    std::printf("Signed release %llu (dat/%s), valid until %s\n", static_cast<unsigned long long>(plan.release_number),
                engine::SIGNED_RELEASE_NAME, engine::utc_text(plan.release_expires).c_str());
  if (verbose) print_names(plan);
  return 0;
}
