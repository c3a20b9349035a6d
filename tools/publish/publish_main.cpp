// fnh-publish: turns a release folder into the folder an update server hosts.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/publish/publish.h"

namespace {

const char* HELP =
    "Usage: fnh-publish --game <release folder> --updater <FNH_Updater or FNH_Updater.exe> --out <site folder>\n"
    "\n"
    "Writes the folder that a static HTTPS server (or a CDN bucket) hosts for the updater:\n"
    "  dat/filelist.txt      every data path, one per line, '/' separators, sorted by bytes\n"
    "  dat/<path>            the data files, and dat/<path>.md5 with \"digest  file name\" for each\n"
    "  dat/filelist.md5      all data checksums in md5sum's format (check with: md5sum -c filelist.md5)\n"
    "  client/<game>         the game executable and client/<game>.md5\n"
    "  client/<updater>      the updater and client/<updater>.md5\n"
    "\n"
    "The release folder is laid out like an installed game: the game executable (Fernhollow.exe\n"
    "or Fernhollow.x86_64) at its top, the data files under dat/. Other files at its top are\n"
    "not published.\n"
    "\n"
    "A path that the updater would skip or could not store is refused with its reason, and then\n"
    "nothing is written: \"..\", ':', a backslash, control characters, a leading space, a name\n"
    "ending in a space or a dot, a \".tmp\" name, the updater's MD5 cache, a data file named like\n"
    "another's checksum text, or the site's own list names.\n"
    "\n"
    "Options:\n"
    "  --windows-names      also refuse Windows device names (CON, NUL, COM1...), the characters\n"
    "                       < > \" | ? * and names that differ only in letter case (the default)\n"
    "  --no-windows-names   accept those (a release only for Linux players)\n"
    "  -h, --help           this text\n"
    "\n"
    "Publishing again is safe while players update: unchanged files are not touched (same bytes\n"
    "and times, so caches stay valid); new and changed files are written under a temporary name\n"
    "and renamed into place, data and checksums first, the manifest and the file list last; data\n"
    "files the new list no longer names are removed after it.\n"
    "\n"
    "The updater's version marker is printed; an updater without one is refused, and a warning\n"
    "says when its version is not newer than the one already in the site.\n"
    "Exit status: 0 published, 1 refused or failed, 2 wrong usage.\n";

int usage_error(const char* text) {
  std::fprintf(stderr, "fnh-publish: %s\nTry fnh-publish --help.\n", text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PublishRequest request;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      std::fputs(HELP, stdout);
      return 0;
    } else if (arg == "--windows-names") {
      request.rules.windows_names = true;
    } else if (arg == "--no-windows-names") {
      request.rules.windows_names = false;
    } else if ((arg == "--game" || arg == "--updater" || arg == "--out") && has_value) {
      std::filesystem::path& target = arg == "--game" ? request.game : arg == "--updater" ? request.updater : request.out;
      target = argv[++i];
    } else {
      return usage_error(("unknown or incomplete argument " + arg).c_str());
    }
  }
  if (request.game.empty() || request.updater.empty() || request.out.empty())
    return usage_error("--game, --updater and --out are all needed");

  PublishReport report = publish_release(request);
  for (const std::string& warning : report.warnings) std::fprintf(stderr, "fnh-publish: warning: %s\n", warning.c_str());
  for (const std::string& error : report.errors) std::fprintf(stderr, "fnh-publish: %s\n", error.c_str());
  if (report.updater_version != 0)
    std::printf("Updater %s, version %s\n", request.updater.filename().string().c_str(),
                version_text(report.updater_version).c_str());
  if (!report.ok) {
    std::fprintf(stderr, "fnh-publish: nothing published\n");
    return 1;
  }
  std::printf("Published %zu files (%.1f MB) to %s: %zu changed, %zu removed since last time\n", report.files,
              static_cast<double>(report.bytes) / 1048576.0, request.out.string().c_str(), report.changed,
              report.removed);
  return 0;
}
