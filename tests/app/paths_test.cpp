/*
 * Checks how text from the command line becomes the paths and options of a run, mostly through
 * tables of input and expected result. Later tests build their expectations with join_path, so a
 * fault there can show up in them as well as in its own table. parse_arguments yields a RunContext
 * whose paths are compared alongside its options, and absolute_arguments rewrites relative folders
 * ahead of that parsing. The rest covers full_path, the splitting of server addresses and the
 * formatting helper.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "core/names.h"
#include "core/options.h"
#include "core/strings.h"
#include "plat/files.h"
#include "plat/process.h"
#include "support/temp_dir.h"

using namespace core;
using namespace app;

namespace {

TEST(JoinPath, JoinsWithOneSeparatorAndKeepsTheBase) {
  const std::string S(1, PATH_SEPARATOR);
  struct Case {
    const char* base;
    const char* rel;
    std::string expected;
  };
  // The base is kept as written, and a slash of either kind at its end serves as the separator; in
  // the relative part both kinds become PATH_SEPARATOR. So "a/" with "b/c" keeps its first slash
  // and converts the second. An empty base adds no separator, but an empty relative part still
  // leaves one at the end.
  const Case cases[] = {
      {"C:\\Games\\X", "maps/a.pck", "C:\\Games\\X" + S + "maps" + S + "a.pck"},
      {"C:\\Games\\X\\", "dat", "C:\\Games\\X\\dat"},
      {"", "dat", "dat"},
      {"a/", "b/c", "a/b" + S + "c"},
      {"a", "b\\c", "a" + S + "b" + S + "c"},
      {"/opt/game", "", "/opt/game" + S},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.base, c.rel), c.expected) << c.base << " + " << c.rel;
}

// One command line with the folder and options it must give; the other paths of the context are
// derived from game_dir in the loop.
struct ParseCase {
  std::vector<std::string> args;
  std::string game_dir;
  Options expected;
};

// Compares field by field, so a failure names the option that differs. A new option is checked by
// the table only once it has a line here.
void expect_options(const Options& o, const Options& e) {
  EXPECT_EQ(o.launch, e.launch);
  EXPECT_EQ(o.exit_when_done, e.exit_when_done);
  EXPECT_EQ(o.updated, e.updated);
  EXPECT_EQ(o.overwrite_local, e.overwrite_local);
  EXPECT_EQ(o.check_only, e.check_only);
  EXPECT_EQ(o.console, e.console);
  EXPECT_EQ(o.help, e.help);
  EXPECT_EQ(o.version, e.version);
  EXPECT_EQ(o.progress, e.progress);
  EXPECT_EQ(o.unknown, e.unknown);
  EXPECT_EQ(o.refusal, e.refusal);
  EXPECT_EQ(o.channel, e.channel);
}

TEST(ParseArguments, SwitchesAndGameFolder) {
  // Without --gamedir the game folder is the one holding the updater, here /games/fern.
  const std::string self = "/games/fern/FNH_Updater";
  Options all;
  all.launch = all.exit_when_done = all.updated = all.overwrite_local = all.check_only = all.console = true;
  Options launch_only;
  launch_only.launch = true;
  // Named for the feed and standard error, never taken for a switch.
  Options unknown;
  // Switches match exactly: a capital, a value on a switch that takes none, or missing dashes make
  // the argument unknown. The list keeps the order of the command line.
  unknown.unknown = {"--Launch", "--launch=1", "launch", "-launch", "--verfy"};
  Options no_folder;
  // A refusal is recorded as text in the options and parsing still returns a context, so the paths
  // are compared for these cases too.
  no_folder.refusal = "--gamedir needs a folder";
  Options launch_no_folder = no_folder;
  // A refusal does not drop the other switches. In "--gamedir --launch" the second word is not
  // swallowed as a folder: launch is set and the folder counts as lost.
  launch_no_folder.launch = true;
  Options help, version, json, bad_progress;
  help.help = true;
  version.version = true;
  json.progress = ProgressFormat::Json;
  // Asking for a progress format also turns on the console run, though --console was not given.
  json.console = true;
  bad_progress.refusal = "--progress takes text or json";
  const ParseCase cases[] = {
      {{}, "/games/fern", Options{}},
      {{"--Launch", "--launch=1", "launch", "-launch", "--verfy"}, "/games/fern", unknown},
      {{"--help"}, "/games/fern", help},
      {{"-h"}, "/games/fern", help},
      {{"/?"}, "/games/fern", help},
      {{"--version"}, "/games/fern", version},
      {{"--progress", "json"}, "/games/fern", json},
      {{"--progress=json"}, "/games/fern", json},
      {{"--progress=json", "--progress", "text"}, "/games/fern", [] {
         // The later "text" replaces "json" and puts progress back to its default, while console
         // stays on.
         Options o;
         o.console = true;
         return o;
       }()},
      {{"--progress", "xml"}, "/games/fern", bad_progress},
      {{"--channel", "beta_2-x"}, "/games/fern", [] {
         Options o;
         o.channel = "beta_2-x";
         return o;
       }()},
      {{"--channel=a/b"}, "/games/fern", [] {
         // A refused name is not stored, so channel is expected to keep its default.
         Options o;
         o.refusal = "--channel needs a name of 1 to 32 letters, digits, '-' and '_'";
         return o;
       }()},
      {{"--progress"}, "/games/fern", bad_progress},
      {{"--console", "--check-only", "--overwrite-local", "--updated", "--exit-when-done", "--launch", "--launch"},
       "/games/fern",
       all},
      {{"--gamedir", "D:\\Games\\X\\\\"}, "D:\\Games\\X", Options{}},
      // A root keeps its separator: without it C: is the current folder on drive C.
      {{"--gamedir", "C:\\"}, "C:\\", Options{}},
      {{"--gamedir", "C:\\\\"}, "C:\\", Options{}},
      {{"--gamedir", "C:\\sub\\"}, "C:\\sub", Options{}},
      {{"--gamedir", "\\\\?\\C:\\"}, "\\\\?\\C:\\", Options{}},
      {{"--gamedir", "\\\\server\\share\\"}, "\\\\server\\share\\", Options{}},
      {{"--gamedir", "\\\\server\\share"}, "\\\\server\\share\\", Options{}},
      {{"--gamedir", "\\\\server\\share\\games\\"}, "\\\\server\\share\\games", Options{}},
      {{"--gamedir", "\\\\server\\"}, "\\\\server", Options{}},
      {{"--gamedir", "\\\\?\\UNC\\server\\share\\"}, "\\\\?\\UNC\\server\\share\\", Options{}},
      {{"--gamedir", "\\"}, "\\", Options{}},
      {{"--gamedir", "/a", "--gamedir", "/b/"}, "/b", Options{}},
      {{"--gamedir=/a/"}, "/a", Options{}},
      {{"--gamedir", "/a", "--gamedir=/b"}, "/b", Options{}},
      // A lost or empty value refuses the run, whatever other --gamedir there is.
      {{"--launch", "--gamedir"}, "/games/fern", launch_no_folder},
      {{"--gamedir", "--launch"}, "/games/fern", launch_no_folder},
      {{"--gamedir", ""}, "/games/fern", no_folder},
      {{"--gamedir="}, "/games/fern", no_folder},
      {{"--gamedir", "", "--gamedir", "/a"}, "/a", no_folder},
  };
  for (const ParseCase& c : cases) {
    const RunContext context = parse_arguments(c.args, self);
    EXPECT_EQ(context.game_dir, c.game_dir);
    expect_options(context.options, c.expected);
    EXPECT_EQ(context.data_dir, join_path(c.game_dir, "dat"));
    EXPECT_EQ(context.game_exe_path, join_path(c.game_dir, GAME_EXE_NAME));
    EXPECT_EQ(context.updater_path, self);
  }
  // The loop builds its expected data_dir with join_path, so this literal shows independently that
  // the root's backslash is not doubled.
  EXPECT_EQ(parse_arguments({"--gamedir", "C:\\"}, self).data_dir, "C:\\dat");
}

TEST(ParseArguments, FolderOfTheUpdaterWithoutSeparator) {
  // A bare file name or an empty path has no folder part, and the result is "." rather than an
  // empty string.
  EXPECT_EQ(parse_arguments({}, "FNH_Updater.exe").game_dir, ".");
  EXPECT_EQ(parse_arguments({}, "").game_dir, ".");
  EXPECT_EQ(parse_arguments({}, "C:\\Games\\Fern\\FNH_Updater.exe").game_dir, "C:\\Games\\Fern");
  // An updater at the top of a drive or share serves that root, not a current folder.
  EXPECT_EQ(parse_arguments({}, "C:\\FNH_Updater.exe").game_dir, "C:\\");
  EXPECT_EQ(parse_arguments({}, "\\\\server\\share\\FNH_Updater.exe").game_dir, "\\\\server\\share\\");
  EXPECT_EQ(parse_arguments({}, "/FNH_Updater").game_dir, "/");
}

TEST(ParseArguments, DevelopmentFolderMarkerMayBeAFolder) {
  TempDir dir;
  // Parsing looks at the disk for this flag: the same arguments give false before the entry exists
  // and true afterwards.
  EXPECT_FALSE(parse_arguments({"--gamedir", dir.path}, "x").dev_folder);
  ASSERT_TRUE(plat::make_dir(dir.file("project.godot")));
  EXPECT_TRUE(parse_arguments({"--gamedir", dir.path}, "x").dev_folder);
}

// Only a value that is taken as a folder is made absolute: an empty or lost one stays as it is,
// so that it is refused rather than taken for the current folder.
TEST(AbsoluteArguments, OnlyFolderValuesAreResolved) {
  const std::string here = plat::full_path(".");
  // Both spellings of the switch are resolved, "g" as the next argument and "h" after the equals
  // sign. The last --gamedir is followed by a switch, so it has no value, and "x" is no folder
  // value either; both must come through untouched.
  const std::vector<std::string> raw = {"--gamedir", "g", "--gamedir=h", "--gamedir", "", "--gamedir=", "--gamedir", "--launch", "x"};
  const std::vector<std::string> expected = {"--gamedir", join_path(here, "g"), "--gamedir=" + join_path(here, "h"),
                                             "--gamedir", "", "--gamedir=", "--gamedir", "--launch", "x"};
  EXPECT_EQ(absolute_arguments(raw), expected);
}

TEST(FullPath, RelativeFolderIsMadeAbsolute) {
  std::string here = plat::full_path(".");
  std::string up = plat::full_path(std::string("..") + PATH_SEPARATOR + "game");
  ASSERT_FALSE(here.empty());
  // The parent is worked out by hand: from /home/work the text before the last separator is /home,
  // so "../game" must give /home/game.
  std::string parent = here.substr(0, here.find_last_of("/\\"));
  // Directly below a root the cut leaves "" for /work or "C:" for C:\work. Without the separator
  // put back, the expected path would be relative.
  if (parent.empty() || parent.back() == ':') parent += PATH_SEPARATOR;
  EXPECT_EQ(up, join_path(parent, "game"));

  // Longer than the usual 1040-unit buffer of the Windows full-path service.
  std::string long_name(1500, 'd');
  // The path is resolved without the entry existing, and the result must come back whole rather
  // than cut or empty.
  std::string full = plat::full_path(long_name);
  EXPECT_EQ(full, join_path(here, long_name));
}

TEST(UpdateHosts, SplitsTheOptionalPort) {
  struct Case {
    const char* host;
    const char* name;
    int port;
  };
  // A port counts only when it is all digits from 1 to 65535; 443 stands in when there is none.
  // Brackets are dropped from the name when the address is well formed, so "[::1]:8443" gives
  // "::1" and 8443.
  const Case cases[] = {
      {"updates.example", "updates.example", 443},
      {"localhost:8443", "localhost", 8443},
      {"127.0.0.1", "127.0.0.1", 443},
      {"127.0.0.1:8443", "127.0.0.1", 8443},
      {"[::1]", "::1", 443},
      {"[::1]:8443", "::1", 8443},
      {"[2001:db8::7]:65535", "2001:db8::7", 65535},
      // Without brackets every colon is the address's own.
      {"::1", "::1", 443},
      {"2001:db8::1:8443", "2001:db8::1:8443", 443},
      // An empty port is the default one, as in a URL.
      {"localhost:", "localhost", 443},
      // Not a host and port: kept whole, so that the failure names it as written.
      {"localhost:0", "localhost:0", 443},
      {"localhost:65536", "localhost:65536", 443},
      {"localhost:84x3", "localhost:84x3", 443},
      {"[::1", "[::1", 443},
      {"[::1]8443", "[::1]8443", 443},
      {"[]:8443", "[]:8443", 443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    HostAddress address = split_host(c.host);
    EXPECT_EQ(address.name, c.name);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path, "");
  }
  // A channel's site path rides on the host, after the port.
  EXPECT_EQ(split_host("localhost:8443/channels/beta").name, "localhost");
  // The port ends at the first slash; read to the end of the text it would be no number, and the
  // host would be kept whole.
  EXPECT_EQ(split_host("localhost:8443/channels/beta").port, 8443);
  // The path keeps its leading slash.
  EXPECT_EQ(split_host("localhost:8443/channels/beta").path, "/channels/beta");
  EXPECT_EQ(split_host("[::1]:8443/channels/beta").name, "::1");
  EXPECT_EQ(split_host("[::1]:8443/channels/beta").path, "/channels/beta");
}

}  // namespace

TEST(StringPrintf, FormatsWideNumbersAndCutsAt2047Bytes) {
  // The first number is the largest 64-bit value, which a narrower conversion would cut; 3.26 is
  // rounded to 3.3 by the one-decimal format.
  EXPECT_EQ(string_printf("%llu-%zu %.1f MB", 18446744073709551615ULL, size_t(7), 1048576.0 * 3.26 / 1048576),
            "18446744073709551615-7 3.3 MB");
  // Longer results are shortened without an error: 5000 characters go in and 2047 come out, so
  // text of unbounded length loses its end here.
  EXPECT_EQ(string_printf("%s", std::string(5000, 'x').c_str()).size(), 2047u);
}
