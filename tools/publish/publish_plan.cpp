#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "core/strings.h"
#include "engine/path_rules.h"
#include "engine/release_notes.h"
#include "engine/signed_release.h"
#include "engine/version_marker.h"
#include "tools/publish/publish.h"
#include "tools/publish/site_files.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string path;  // relative to dat/, '/' separators
  fs::path file;
};

bool is_one_of(const std::string& name, const char* const (&names)[2]) {
  return name == names[0] || name == names[1];
}

// A file that cannot be opened reads as empty text, so a site without a file list has no previous
// files to remove.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empty pieces are kept, the last one included: "a\nb\n" gives "a", "b" and "". Even empty text
// gives one piece, so callers may use back() on the result.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(separator, begin);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

fs::path full_path(const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a rest that
  // does not, as for a site folder not made yet.
  fs::path p = fs::weakly_canonical(fs::absolute(path), ec).lexically_normal();
  // "site/" ends in an empty component, which would keep inside() from matching "site/dat"; taking
  // the parent drops it.
  return p.has_filename() ? p : p.parent_path();
}

// Compares component by component, not by characters: "/srv/site" contains itself and
// "/srv/site/dat", but not "/srv/site2". Both paths should come resolved, since links and ".." are
// not followed here.
bool inside(const fs::path& outer, const fs::path& inner) {
  auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

// A site written into the release, or a release inside the site, would publish itself.
bool folders_overlap(const fs::path& a, const fs::path& b) {
  fs::path ca = full_path(a), cb = full_path(b);
  return inside(ca, cb) || inside(cb, ca);
}

// Why a link among the release's files may not be published; empty when it may. A link
// that leads out of the release would ship whatever it points at on this machine.
std::string link_refusal(const fs::path& entry, const fs::path& release, bool follow_links) {
  std::error_code ec;
  if (follow_links || !fs::is_symlink(fs::symlink_status(entry, ec))) return {};
  // canonical follows the whole chain of links to the final target. release must be resolved as
  // well, which is why plan_publish passes full_path's result; otherwise a link staying inside
  // could look as if it led out.
  fs::path target = fs::canonical(entry, ec);
  if (ec) return {};  // a dangling link is refused as not a regular file
  if (inside(release, target)) return {};
  return "refused: is a link to " + target.string() + ", outside the release folder (--follow-links publishes it)";
}

// The data files under dat/, sorted by bytes as the file list is.
std::vector<Source> scan_data(const PublishRequest& request, const fs::path& release, PublishPlan& plan) {
  std::vector<Source> files;
  fs::path dat = request.game / "dat";
  // dat itself is tested first, because the walk below would start by following it.
  std::string linked = link_refusal(dat, release, request.follow_links);
  if (!linked.empty()) {
    plan.errors.push_back("dat: " + linked);
    return files;
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dat, ec), end; !ec && it != end; it.increment(ec)) {
    std::string path = it->path().lexically_relative(dat).generic_string();
    // The walk does not enter a linked folder, so its files would go missing silently.
    if (it->is_symlink(ec) && it->is_directory(ec)) {
      // This holds with --follow-links too: that option covers links to files only.
      plan.errors.push_back("dat/" + path + ": refused: is a link to a folder");
      continue;
    }
    if (it->is_directory(ec)) continue;
    if (!it->is_regular_file(ec)) {
      plan.errors.push_back("dat/" + path + ": refused: is not a regular file");
      continue;
    }
    std::string reason = link_refusal(it->path(), release, request.follow_links);
    if (!reason.empty()) {
      plan.errors.push_back("dat/" + path + ": " + reason);
      continue;
    }
    files.push_back({path, it->path()});
  }
  // A walk that fails ends early with ec set. Without this error the files it did not reach would
  // look as if they had left the release, and plan_removals would plan to delete them from the
  // site.
  if (ec) plan.errors.push_back(dat.string() + ": cannot be read: " + ec.message());
  // The walk comes in no fixed order. Sorting by bytes makes the list the same on every machine,
  // and plan.files and the manifest take over this order.
  std::sort(files.begin(), files.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
  return files;
}

// The notes file joins the data files under its one name: the file list, the checksums
// and the signed release cover it as they cover every other file.
// The notes' name is theirs alone: a data file of that name would be shown to players as
// notes that nothing checked (a release folder copied from an installed game holds the
// last release's notes there).
void add_release_notes(const PublishRequest& request, std::vector<Source>& data, PublishPlan& plan) {
  const std::string name = engine::RELEASE_NOTES_NAME;
  for (const Source& file : data)
    if (engine::same_file_key(file.path, true) == engine::same_file_key(name, true)) {
      plan.errors.push_back("dat/" + file.path + ": refused: " +
                            (request.notes.empty() ? std::string("players' updaters show this file as the release "
                                                                 "notes; publish notes with --notes FILE (an "
                                                                 "installed game's copy holds the last release's)")
                                                   : "the release notes (--notes " + request.notes.string() +
                                                         ") are published under this name"));
      return;
    }
  if (request.notes.empty()) return;
  std::error_code ec;
  if (!fs::is_regular_file(request.notes, ec)) {
    plan.errors.push_back(request.notes.string() + ": no such release notes file");
    return;
  }
  std::string reason = engine::release_notes_refusal(read_text(request.notes));
  if (!reason.empty()) {
    plan.errors.push_back(request.notes.string() + ": refused as release notes: " + reason);
    return;
  }
  data.push_back({name, request.notes});
  std::sort(data.begin(), data.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
}

// The game executable at the top of the release; everything else there is not published.
fs::path find_game_exe(const PublishRequest& request, const fs::path& release, PublishPlan& plan) {
  fs::path found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(request.game, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "dat" && entry.is_directory()) continue;
    if (is_one_of(name, GAME_EXE_NAMES) && entry.is_regular_file()) {
      if (!found.empty())
        plan.errors.push_back(request.game.string() + ": holds two game executables (" + found.filename().string() +
                              " and " + name + "); publish one platform at a time");
      std::string reason = link_refusal(entry.path(), release, request.follow_links);
      if (!reason.empty()) plan.errors.push_back(name + ": " + reason);
      // Set even when the executable was just refused, so the error about a missing one is not
      // added on top.
      found = entry.path();
      continue;
    }
    plan.warnings.push_back(name + ": not published (players receive only dat/ and the game executable)");
  }
  if (found.empty() && plan.errors.empty())
    plan.errors.push_back(request.game.string() + ": no game executable (Fernhollow.exe or Fernhollow.x86_64) at its top");
  return found;
}

std::string platform_of(const std::string& exe_name) {
  return exe_name == GAME_EXE_NAMES[0] || exe_name == UPDATER_EXE_NAMES[0] ? "Windows" : "Linux";
}

bool same_key_set(std::vector<plat::P256PublicKey> a, std::vector<plat::P256PublicKey> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

bool trusts(const std::vector<plat::P256PublicKey>& keys, const plat::P256PublicKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string fingerprints(const std::vector<plat::P256PublicKey>& keys) {
  std::string all;
  for (const plat::P256PublicKey& key : keys) all += (all.empty() ? "" : ", ") + key_fingerprint(key);
  return all;
}

// An updater that is not newer than the site's is not installed by players. That is
// only worth a warning, unless it differs in the keys it trusts: then players would go
// on trusting the keys it was meant to retire.
void check_updater_version(const PublishRequest& request, PublishPlan& plan) {
  fs::path published = request.out / "client" / request.updater.filename();
  uint64_t previous = fs::exists(published) ? engine::read_version_marker(published.string()).value_or(0) : 0;
  if (previous == 0 || plan.updater_version > previous || same_contents(request.updater, published)) return;
  std::optional<std::vector<plat::P256PublicKey>> mine = updater_release_keys(request.updater);
  std::optional<std::vector<plat::P256PublicKey>> theirs = updater_release_keys(published);
  if (mine && theirs && !same_key_set(*mine, *theirs)) {
    plan.errors.push_back(request.updater.string() + ": refused: its release keys differ from those of the site's updater " +
                          engine::version_text(previous) + ", but its version " + engine::version_text(plan.updater_version) +
                          " is not higher: players' updaters would not install it and would go on trusting the old "
                          "keys; raise the version (project(FNH_Updater VERSION ...) in CMakeLists.txt) and build again");
    return;
  }
  plan.warnings.push_back("updater version " + engine::version_text(plan.updater_version) +
                          " is not newer than the published " + engine::version_text(previous) +
                          ": players' updaters will not install it");
}

void check_updater(const PublishRequest& request, const fs::path& game_exe, PublishPlan& plan) {
  std::string name = request.updater.filename().string();
  if (!fs::is_regular_file(request.updater)) {
    plan.errors.push_back(request.updater.string() + ": no such updater file");
    return;
  }
  if (!is_one_of(name, UPDATER_EXE_NAMES)) {
    plan.errors.push_back(request.updater.string() +
                          ": refused: the updater must be named FNH_Updater.exe or FNH_Updater, the names it asks for");
    return;
  }
  plan.updater_version = engine::read_version_marker(request.updater.string()).value_or(0);
  if (plan.updater_version == 0) {
    plan.errors.push_back(request.updater.string() + ": refused: holds no readable version marker");
    return;
  }
  if (!game_exe.empty() && platform_of(name) != platform_of(game_exe.filename().string())) {
    std::string mixed = name + " and " + game_exe.filename().string() + " are for different platforms";
    // A signed release names both executables: every player's updater would refuse it.
    if (!request.signing.key_file.empty())
      plan.errors.push_back("refused: " + mixed + ": players' updaters refuse a signed release of the other platform's "
                                              "files; publish one platform's game with its own updater");
    else
      plan.warnings.push_back(mixed);
  }
  check_updater_version(request, plan);
  // A build with keys requires a signed release on every run: installed from an unsigned
  // site, it would refuse every release after it.
  std::optional<std::vector<plat::P256PublicKey>> keys = updater_release_keys(request.updater);
  if (request.signing.key_file.empty() && keys && !keys->empty())
    plan.errors.push_back(request.updater.string() + ": refused: carries release keys (" + fingerprints(*keys) +
                          "), so players who install it would refuse every unsigned release after it; publish "
                          "with --sign and one of its keys");
  else if (!request.signing.key_file.empty() && keys && keys->size() == 1)
    plan.warnings.push_back(request.updater.string() + " trusts one release key only: if it is lost, players must "
                            "reinstall the updater by hand (build in a spare key as well)");
}

// Each platform has its own site: a release for the other one would leave the site's
// players without an updater and a game they can run.
void check_site_platform(const PublishRequest& request, const fs::path& game_exe, PublishPlan& plan) {
  if (request.change_platform || game_exe.empty()) return;
  std::string mine = game_exe.filename().string();
  std::string other = mine == GAME_EXE_NAMES[0] ? GAME_EXE_NAMES[1] : GAME_EXE_NAMES[0];
  std::error_code ec;
  fs::path client = request.out / "client";
  if (!fs::exists(client / other, ec) || fs::exists(client / mine, ec)) return;
  plan.errors.push_back(request.out.string() + ": refused: the site holds a " + platform_of(other) +
                        " release (client/" + other + ") and this release is for " + platform_of(mine) +
                        ": each platform has its own site (another --out), or give --change-platform to replace it");
}

// The other sites on the same hosts: the live one and every channel but the one being
// published. A player may switch from any of them to any other (--channel, or a run
// without it), arriving with that site's updater and meeting this site's releases.
struct OtherSite {
  fs::path folder;
  std::string name;  // "the live site", "the channel beta"
};
std::vector<OtherSite> other_sites(const PublishRequest& request) {
  // A channel's folder given as the site without --channel is that channel's site still.
  fs::path live = request.live_site;
  if (live.empty()) {
    fs::path out = full_path(request.out);
    if (!out.has_filename()) out = out.parent_path();
    live = out.parent_path().filename() == "channels" ? out.parent_path().parent_path() : request.out;
  }
  std::vector<OtherSite> sites;
  if (live != request.out) sites.push_back({live, "the live site"});
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(live / "channels", ec)) {
    if (!entry.is_directory(ec) || fs::equivalent(entry.path(), request.out, ec)) continue;
    sites.push_back({entry.path(), "the channel " + entry.path().filename().string()});
  }
  return sites;
}

// The updater a signed release carries must trust the key that signs it, or its players
// refuse every later release; the site's current updater must trust it too, or its
// players refuse this release and never reach the new updater. Together they make the
// one order in which keys can be rotated. Across channels the same holds both ways: the
// updater of every other site must trust this release's key, and this updater the key of
// every other site's release, or a player who switches is locked out of one of them.
void check_signing_keys(const PublishRequest& request, const SigningPlan& signing, PublishPlan& plan) {
  std::string key = request.signing.key_file.string();
  std::string named = key + " (key " + key_fingerprint(signing.key.key) + ")";
  std::optional<std::vector<plat::P256PublicKey>> mine = updater_release_keys(request.updater);
  if (!mine || mine->empty())
    plan.errors.push_back(request.updater.string() + ": refused: carries no release keys, so players who install it "
                          "would take every later release unchecked; build it with -DFNH_RELEASE_KEYS naming " + key +
                          ".pub, the public half of the signing key " + named);
  else if (!trusts(*mine, signing.key.key))
    plan.errors.push_back(request.updater.string() + ": refused: does not trust the signing key " + named +
                          " (it trusts " + fingerprints(*mine) + "): players who install it would refuse every "
                          "release after this one; build it with " + key + ".pub among its FNH_RELEASE_KEYS");
  std::vector<OtherSite> sites = {{request.out, "the site"}};
  for (const OtherSite& other : other_sites(request)) sites.push_back(other);
  for (const OtherSite& site : sites) {
    fs::path site_updater = site.folder / "client" / request.updater.filename();
    std::optional<std::vector<plat::P256PublicKey>> theirs = updater_release_keys(site_updater);
    if (theirs && !theirs->empty() && !trusts(*theirs, signing.key.key))
      plan.errors.push_back(key + ": refused: " + site.name + "'s updater (" + site_updater.string() +
                            ") does not trust this key (" + key_fingerprint(signing.key.key) + "; it trusts " +
                            fingerprints(*theirs) + "): players' updaters would refuse this release and never "
                            "install the updater it carries; sign with a key that updater trusts, and rotate in "
                            "the README's order");
    if (site.folder == request.out || !mine || mine->empty()) continue;
    fs::path release = site.folder / "dat" / "release.signed";
    std::error_code ec;
    if (!fs::is_regular_file(release, ec)) continue;
    if (engine::verify_release_text(read_text(release), *mine).check != engine::SignatureCheck::Signed)
      plan.errors.push_back(request.updater.string() + ": refused: does not trust the key that signed " + site.name +
                            "'s release (" + release.string() + "; it trusts " + fingerprints(*mine) +
                            "): its players who switch there would refuse every release; build it with that "
                            "key's public half among its FNH_RELEASE_KEYS, or publish " + site.name +
                            " signed with a key it trusts first");
  }
}

// The line format of md5sum: the sum, two spaces, the name and a line feed.
std::string checksum_text(const std::string& md5, const std::string& name) { return md5 + "  " + name + "\n"; }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The longest name the site's file system takes, asked of the nearest folder that exists.
size_t site_name_max(const fs::path& out) {
  // The site may not exist yet, so the loop climbs to a folder that does: for /srv/new/site with
  // only /srv present, /srv is asked. It stops at the root at the latest.
  fs::path at = full_path(out);
  std::error_code ec;
  while (!fs::is_directory(at, ec) && at.has_relative_path()) at = at.parent_path();
  long max = ::pathconf(at.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on failure and for no fixed limit; 255 stands in for either.
  return max > 0 ? static_cast<size_t>(max) : 255;
}

std::string name_length_refusal(const std::string& site_path, size_t name_max) {
  std::vector<std::string> names = split(site_path, '/');
  for (const std::string& name : names)
    if (name.size() > name_max)
      return core::string_printf("refused: has a name of %zu bytes, more than the %zu the site's file system allows",
                           name.size(), name_max);
  size_t text = names.back().size() + 4;
  if (text > name_max)
    return core::string_printf("refused: its checksum text's name (with \".md5\") is %zu bytes long, more than the %zu "
                         "the site's file system allows",
                         text, name_max);
  return {};
}

// Why the site cannot take a file at site_path as things stand; empty when it can. An
// earlier release may have left a folder where this one has a file, or the reverse.
std::string slot_clash(const fs::path& out, const std::string& site_path, const char* what) {
  std::error_code ec;
  fs::path at = out;
  std::vector<std::string> names = split(site_path, '/');
  std::string shown;
  // Covers the folders only: for "dat/maps/a.bin" it looks at "dat" and "dat/maps", and the last
  // name is judged after the loop.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    at /= names[i];
    shown += (i ? "/" : "") + names[i];
    // status follows links, so a link to a folder serves as a folder here.
    fs::file_status status = fs::status(at, ec);
    // Nothing can lie below a folder that is missing, and the writer makes it when needed.
    if (!fs::exists(status)) return {};
    if (!fs::is_directory(status))
      return std::string("refused: the site holds a file ") + shown + " where " + what + " needs a folder";
  }
  // symlink_status looks at the link itself. A link in the file's place is no clash, whatever it
  // leads to, because the writer's rename replaces the link and not its target.
  fs::file_status status = fs::symlink_status(out / site_path, ec);
  if (fs::is_directory(status))
    return std::string("refused: the site holds a folder ") + site_path + "/ in the place of " + what;
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status))
    return std::string("refused: the site holds something other than a file in the place of ") + what;
  return {};
}

void plan_file(PublishPlan& plan, const std::string& site_path, const fs::path& source, size_t name_max) {
  const fs::path& out = plan.request.out;
  // Both slots, the file's and its checksum text's, must be free of clashes before the source is
  // looked at.
  std::string reason = name_length_refusal(site_path, name_max);
  if (reason.empty()) reason = slot_clash(out, site_path, "this file");
  if (reason.empty()) reason = slot_clash(out, site_path + ".md5", "its checksum text");
  if (!reason.empty()) {
    plan.errors.push_back(site_path + ": " + reason);
    return;
  }
  SourceCheck check = check_source(source, out / site_path);
  if (!check.error.empty()) {
    plan.errors.push_back(site_path + ": cannot be read: " + check.error + " (" + source.string() + ")");
    return;
  }
  PlannedFile file;
  file.site_path = site_path;
  file.source = source;
  file.md5 = check.md5;
  std::error_code ec;
  file.size = fs::file_size(source, ec);
  file.data_same = check.same;
  file.text = checksum_text(file.md5, file_name_of(site_path));
  // The text counts as the same only if the data does too, so changed data has both files written
  // again.
  file.text_same = file.data_same && holds_bytes(out / (site_path + ".md5"), file.text);
  bool had = fs::exists(fs::symlink_status(out / site_path, ec));
  // Same therefore means that data and text both match. If the data matches and only the text is
  // missing, the file is Changed and the writer replaces just the text.
  file.change = file.text_same ? Change::Same : had ? Change::Changed : Change::Added;
  // Reached only when nothing was refused, so after an error plan.files has gaps and its indexes
  // no longer match the data list.
  plan.files.push_back(file);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The previous list is read back from the site: only a path that could have been
// published is taken out, so no line in it can reach outside dat/.
void plan_removals(PublishPlan& plan, const std::vector<Source>& data) {
  fs::path dat = plan.request.out / "dat";
  std::set<std::string> listed, previous;
  for (const Source& file : data) listed.insert(file.path);
  for (const std::string& line : split(read_text(dat / "filelist.txt"), '\n'))
    if (!line.empty() && published_path_refusal(line, NameRules{.windows_names = false}).empty()) previous.insert(line);
  for (const std::string& gone : previous) {
    if (listed.count(gone)) continue;
    PlannedRemoval removal;
    removal.site_path = "dat/" + gone;
    std::error_code ec;
    removal.size = fs::is_regular_file(dat / gone, ec) ? fs::file_size(dat / gone, ec) : 0;
    // A name that is now a listed file's checksum text, or whose checksum text is now
    // a listed file, keeps what the new release put there.
    removal.with_data = !(ends_with(gone, ".md5") && listed.count(gone.substr(0, gone.size() - 4)));
    removal.with_text = !listed.count(gone + ".md5");
    plan.removals.push_back(removal);
  }
  size_t going = plan.removals.size();
  if (plan.request.allow_removals || going * 2 <= previous.size()) return;
  double bytes = 0;
  for (const PlannedRemoval& removal : plan.removals) bytes += static_cast<double>(removal.size);
  std::string what = going == previous.size()
                         ? core::string_printf("every data file the site lists (%zu, %.1f MB)", going, bytes / 1048576.0)
                         : core::string_printf("%zu of the %zu data files the site lists (%.1f MB), keeping %zu", going,
                                         previous.size(), bytes / 1048576.0, previous.size() - going);
  plan.errors.push_back("refused: this release would remove " + what + "; check --game " + plan.request.game.string() +
                        ", or give --allow-removals to remove them");
}

// The signed release names every planned file, data first (their paths as listed),
// then the game executable and the updater (their names).
void plan_signature(PublishPlan& plan, const SigningPlan& signing, size_t data_files) {
  auto entry = [&plan](size_t i, size_t prefix) {
    const PlannedFile& file = plan.files[i];
    return SignedEntry{file.site_path.substr(prefix), file.source, file.md5};
  };
  std::vector<SignedEntry> data;
  for (size_t i = 0; i < data_files; ++i) data.push_back(entry(i, 4));  // "dat/"
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  Result<std::string> text = signed_release_for(signing, data, entry(data_files, 7), entry(data_files + 1, 7),  // "client/"
                                                plan.updater_version, now);
  if (!text) {
    plan.errors.push_back(text.error().text);
    return;
  }
  plan.signed_release = std::move(*text);
  plan.release_number = signing.number;
  plan.release_expires = now + int64_t{signing.valid_days} * 86400;
}

// These errors end the planning at once, since the later steps read the release folder and its
// dat/ folder.
bool checks_before_sources(const PublishRequest& request, PublishPlan& plan) {
  if (folders_overlap(request.game, request.out)) {
    plan.errors.push_back(request.out.string() + ": the site folder and the release folder " + request.game.string() +
                          " must lie apart");
    return false;
  }
  if (!fs::is_directory(request.game)) {
    plan.errors.push_back(request.game.string() + ": no such release folder");
    return false;
  }
  if (!fs::is_directory(request.game / "dat")) {
    plan.errors.push_back(request.game.string() + ": has no dat/ folder of data files");
    return false;
  }
  return true;
}

}  // namespace

PublishPlan plan_publish(const PublishRequest& request) {
  PublishPlan plan;
  plan.request = request;
  if (!checks_before_sources(request, plan)) return plan;
  fs::path release = full_path(request.game);
  fs::path game_exe = find_game_exe(request, release, plan);
  check_updater(request, game_exe, plan);
  std::vector<Source> data = scan_data(request, release, plan);
  add_release_notes(request, data, plan);
  std::vector<std::string> paths;
  for (const Source& file : data) paths.push_back(file.path);
  for (const Refusal& refusal : release_refusals(paths, request.rules))
    plan.errors.push_back("dat/" + refusal.path + ": refused: " + refusal.reason);
  check_site_platform(request, game_exe, plan);
  SigningPlan signing = plan_signing(request.signing, request.out, plan.errors);
  if (signing.sign && signing.key.key != plat::P256PublicKey{} && plan.updater_version != 0)
    check_signing_keys(request, signing, plan);
  if (!plan.errors.empty()) return plan;

  std::error_code ec;
  plan.site_existed = fs::exists(request.out, ec);
  size_t name_max = site_name_max(request.out);
  for (const Source& file : data) plan_file(plan, "dat/" + file.path, file.file, name_max);
  for (const fs::path& exe : {game_exe, request.updater})
    plan_file(plan, "client/" + exe.filename().string(), exe, name_max);
  for (const char* list : {"dat/filelist.txt", "dat/filelist.md5", "dat/release.signed"}) {
    std::string reason = slot_clash(request.out, list, "the site's list");
    if (!reason.empty()) plan.errors.push_back(std::string(list) + ": " + reason);
  }
  plan_removals(plan, data);
  if (!plan.errors.empty()) return plan;

  for (size_t i = 0; i < data.size(); ++i) {
    plan.list += data[i].path + "\n";
    // No published path holds a backslash or a line feed, so md5sum's escaped form is
    // never needed.
    plan.manifest += checksum_text(plan.files[i].md5, data[i].path);
  }
  plan.list_same = holds_bytes(request.out / "dat" / "filelist.txt", plan.list);
  plan.manifest_same = holds_bytes(request.out / "dat" / "filelist.md5", plan.manifest);
  if (signing.sign) plan_signature(plan, signing, data.size());
  return plan;
}

PlanCounts plan_counts(const PublishPlan& plan) {
  PlanCounts counts;
  for (const PlannedFile& file : plan.files) {
    ++counts.files;
    counts.bytes += file.size;
    if (file.change == Change::Added) {
      ++counts.added;
      counts.added_bytes += file.size;
    } else if (file.change == Change::Changed) {
      ++counts.changed;
      // A file whose data is unchanged is only getting a new checksum text, so it counts as
      // changed but adds no bytes.
      counts.changed_bytes += file.data_same ? 0 : file.size;
    }
  }
  for (const PlannedRemoval& removal : plan.removals) {
    ++counts.removed;
    counts.removed_bytes += removal.size;
  }
  return counts;
}

// A plan with errors is not written; its warnings and the updater version are still reported
// beside the errors.
PublishReport publish_release(const PublishRequest& request) {
  PublishPlan plan = plan_publish(request);
  if (!plan.errors.empty()) {
    PublishReport report;
    report.errors = plan.errors;
    report.warnings = plan.warnings;
    report.updater_version = plan.updater_version;
    return report;
  }
  return write_publish(plan);
}

}  // namespace publish
