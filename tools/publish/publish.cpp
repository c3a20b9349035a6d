#include "tools/publish/publish.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "engine/version_marker.h"
#include "plat/md5.h"
#include "tools/publish/site_files.h"

namespace fs = std::filesystem;

namespace {

struct DataFile {
  std::string path;  // relative to dat/, '/' separators
  fs::path source;
  std::string md5;
  uint64_t size = 0;
};

bool is_one_of(const std::string& name, const char* const (&names)[2]) {
  return name == names[0] || name == names[1];
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> list_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t lf = text.find('\n', begin);
    if (lf == std::string::npos) lf = text.size();
    if (lf > begin) lines.push_back(text.substr(begin, lf - begin));
    begin = lf + 1;
  }
  return lines;
}

// The data files under dat/, sorted by bytes as the file list is.
std::vector<DataFile> scan_data(const fs::path& dat, PublishReport& report) {
  std::vector<DataFile> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dat, ec), end; !ec && it != end; it.increment(ec)) {
    std::string path = it->path().lexically_relative(dat).generic_string();
    // The walk does not enter a linked folder, so its files would go missing silently.
    if (it->is_symlink(ec) && it->is_directory(ec)) {
      report.errors.push_back("dat/" + path + ": refused: is a link to a folder");
      continue;
    }
    if (it->is_directory(ec)) continue;
    if (!it->is_regular_file(ec)) {
      report.errors.push_back("dat/" + path + ": refused: is not a regular file");
      continue;
    }
    files.push_back({path, it->path(), {}, it->file_size(ec)});
  }
  if (ec) report.errors.push_back(dat.string() + ": cannot be read: " + ec.message());
  std::sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) { return a.path < b.path; });
  return files;
}

// The game executable at the top of the release; everything else there is not published.
fs::path find_game_exe(const fs::path& game, PublishReport& report) {
  fs::path found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(game, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "dat" && entry.is_directory()) continue;
    if (is_one_of(name, GAME_EXE_NAMES) && entry.is_regular_file()) {
      if (!found.empty())
        report.errors.push_back(game.string() + ": holds two game executables (" + found.filename().string() +
                                " and " + name + "); publish one platform at a time");
      found = entry.path();
      continue;
    }
    report.warnings.push_back(name + ": not published (players receive only dat/ and the game executable)");
  }
  if (found.empty() && report.errors.empty())
    report.errors.push_back(game.string() + ": no game executable (Fernhollow.exe or Fernhollow.x86_64) at its top");
  return found;
}

void check_updater(const PublishRequest& request, const fs::path& game_exe, PublishReport& report) {
  std::string name = request.updater.filename().string();
  if (!fs::is_regular_file(request.updater)) {
    report.errors.push_back(request.updater.string() + ": no such updater file");
    return;
  }
  if (!is_one_of(name, UPDATER_EXE_NAMES)) {
    report.errors.push_back(request.updater.string() +
                            ": refused: the updater must be named FNH_Updater.exe or FNH_Updater, the names it asks for");
    return;
  }
  report.updater_version = read_version_marker(request.updater.string()).value_or(0);
  if (report.updater_version == 0) {
    report.errors.push_back(request.updater.string() + ": refused: holds no readable version marker");
    return;
  }
  bool windows_updater = name == UPDATER_EXE_NAMES[0];
  if (!game_exe.empty() && windows_updater != (game_exe.filename() == GAME_EXE_NAMES[0]))
    report.warnings.push_back(name + " and " + game_exe.filename().string() + " are for different platforms");
  fs::path published = request.out / "client" / name;
  uint64_t previous = fs::exists(published) ? read_version_marker(published.string()).value_or(0) : 0;
  if (previous != 0 && report.updater_version <= previous && !same_contents(request.updater, published))
    report.warnings.push_back("updater version " + version_text(report.updater_version) +
                              " is not newer than the published " + version_text(previous) +
                              ": players' updaters will not install it");
}

std::string checksum_text(const std::string& md5, const std::string& name) { return md5 + "  " + name + "\n"; }

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Takes a file that is no longer listed out of the site, with its checksum text unless
// that name now belongs to a listed file, then its folders as long as they are empty.
void remove_published(const fs::path& dat, const std::string& path, const std::set<std::string>& listed) {
  std::error_code ec;
  fs::remove(dat / path, ec);
  if (!listed.count(path + ".md5")) fs::remove(dat / (path + ".md5"), ec);
  for (fs::path folder = (dat / path).parent_path(); folder != dat && fs::is_empty(folder, ec) && !ec;
       folder = folder.parent_path())
    fs::remove(folder, ec);
}

std::string published_md5(const fs::path& path, PublishReport& report) {
  std::string md5 = plat::md5_file(path.string());
  if (md5.empty()) report.errors.push_back(path.string() + ": cannot be read back");
  return md5;
}

bool put(SiteWriter& writer, PublishReport& report, Put result, bool counts) {
  if (result == Put::Failed) report.errors.push_back(writer.error);
  if (result == Put::Written && counts) ++report.changed;
  return result != Put::Failed;
}

void write_site(const PublishRequest& request, std::vector<DataFile>& data, const fs::path& game_exe,
                PublishReport& report) {
  fs::path dat = request.out / "dat", client = request.out / "client";
  SiteWriter writer;
  writer.temp_dir = request.out / ".fnh-publish-tmp";
  std::error_code ec;
  fs::remove_all(writer.temp_dir, ec);
  fs::create_directories(writer.temp_dir, ec);
  fs::create_directories(dat, ec);
  fs::create_directories(client, ec);
  if (ec) {
    report.errors.push_back(request.out.string() + ": cannot be written: " + ec.message());
    return;
  }
  std::vector<std::string> previous = list_lines(read_text(dat / "filelist.txt"));

  // Data and checksums first, the manifest and the list last: a player who fetches the
  // list at any moment finds every file and checksum it names.
  std::string list, manifest;
  bool ok = true;
  for (DataFile& file : data) {
    ok = ok && put(writer, report, put_copy(writer, dat / file.path, file.source), true);
    // The digest is taken from the site's copy, so that it describes what players get
    // even if the release folder changed while it was being published.
    if (ok) file.md5 = published_md5(dat / file.path, report);
    ok = ok && !file.md5.empty();
    ok = ok && put(writer, report, put_bytes(writer, dat / (file.path + ".md5"), checksum_text(file.md5, file_name_of(file.path))), false);
    list += file.path + "\n";
    // No published path holds a backslash or a line feed, so md5sum's escaped form
    // is never needed.
    manifest += checksum_text(file.md5, file.path);
  }
  for (const fs::path& exe : {game_exe, request.updater}) {
    std::string name = exe.filename().string(), md5;
    ok = ok && put(writer, report, put_copy(writer, client / name, exe), true);
    if (ok) md5 = published_md5(client / name, report);
    ok = ok && !md5.empty();
    ok = ok && put(writer, report, put_bytes(writer, client / (name + ".md5"), checksum_text(md5, name)), false);
  }
  ok = ok && put(writer, report, put_bytes(writer, dat / "filelist.md5", manifest), false);
  ok = ok && put(writer, report, put_bytes(writer, dat / "filelist.txt", list), false);
  if (ok) {
    std::set<std::string> listed;
    for (const DataFile& file : data) listed.insert(file.path);
    // The previous list is read back from the site: only a path that could have been
    // published is taken out, so no line in it can reach outside dat/.
    for (const std::string& gone : previous)
      if (!listed.count(gone) && published_path_refusal(gone, NameRules{.windows_names = false}).empty()) {
        remove_published(dat, gone, listed);
        ++report.removed;
      }
  }
  fs::remove_all(writer.temp_dir, ec);
  report.ok = ok;
}

// A site written into the release, or a release inside the site, would publish itself.
bool folders_overlap(const fs::path& a, const fs::path& b) {
  auto full = [](const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec).lexically_normal();
    return p.has_filename() ? p : p.parent_path();
  };
  fs::path ca = full(a), cb = full(b);
  auto inside = [](const fs::path& outer, const fs::path& inner) {
    auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
  };
  return inside(ca, cb) || inside(cb, ca);
}

}  // namespace

std::string version_text(uint64_t packed) {
  return std::to_string(packed >> 40) + "." + std::to_string((packed >> 20) & 0xFFFFF) + "." +
         std::to_string(packed & 0xFFFFF);
}

PublishReport publish_release(const PublishRequest& request) {
  PublishReport report;
  fs::path dat = request.game / "dat";
  if (folders_overlap(request.game, request.out)) {
    report.errors.push_back(request.out.string() + ": the site folder and the release folder " +
                            request.game.string() + " must lie apart");
    return report;
  }
  if (!fs::is_directory(request.game)) {
    report.errors.push_back(request.game.string() + ": no such release folder");
    return report;
  }
  if (!fs::is_directory(dat)) {
    report.errors.push_back(request.game.string() + ": has no dat/ folder of data files");
    return report;
  }
  fs::path game_exe = find_game_exe(request.game, report);
  check_updater(request, game_exe, report);
  std::vector<DataFile> data = scan_data(dat, report);
  std::vector<std::string> paths;
  for (const DataFile& file : data) paths.push_back(file.path);
  for (const Refusal& refusal : release_refusals(paths, request.rules))
    report.errors.push_back("dat/" + refusal.path + ": refused: " + refusal.reason);
  if (!report.errors.empty()) return report;

  for (const DataFile& file : data) report.bytes += file.size;
  std::error_code ec;
  report.bytes += fs::file_size(game_exe, ec) + fs::file_size(request.updater, ec);
  report.files = data.size() + 2;
  write_site(request, data, game_exe, report);
  return report;
}
