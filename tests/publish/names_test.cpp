#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/path_rules.h"
#include "tools/publish/publish_names.h"

using namespace engine;
using namespace publish;

namespace {

struct NameCase {
  // A std::string rather than a char pointer, so that a row can hold a NUL byte inside the name.
  std::string path;
  bool windows_names;
  std::string refusal;  // a piece of the reason; empty: published
};

const NameRules WINDOWS{true};
const NameRules ANY{false};

TEST(PublishedPathRefusal, EachKindOfName) {
  const std::vector<NameCase> cases = {
      {"maps/forest 01.pck", true, ""},
      {"music/Th\xC3\xA8me de la for\xC3\xAAt.ogg", true, ""},
      {"a/b/c/deep.txt", true, ""},
      {"# note", true, ""},
      {"CONSOLE.txt", true, ""},
      {"COM10", true, ""},
      {"x.tmp.keep", true, ""},
      {"a..b", true, "\"..\""},
      {"maps/../x", true, "\"..\""},
      {"C:x", true, "':'"},
      {"stream:x", false, "':'"},
      {"a\\b", true, "backslash"},
      {"tab\there", true, "control character"},
      {std::string("nul\0byte", 8), true, "control character"},
      {"del\x7F", true, "control character"},
      {"new\nline", true, "control character"},
      {"bad\xC3(", true, "UTF-8"},
      {"overlong\xC0\xAF", true, "UTF-8"},
      {"surrogate\xED\xA0\x80", true, "UTF-8"},
      {" lead", true, "starts with a space"},
      {"trail ", true, "space or a dot"},
      {"dot.", true, "space or a dot"},
      {"folder./f", true, "space or a dot"},
      {"folder /f", false, "space or a dot"},
      {"a//b", true, "empty name"},
      {"a/", false, "empty name"},
      {"./a", false, "\".\" name"},
      {"maps/./a.pck", false, "\".\" name"},
      {"x.tmp", true, "\".tmp\""},
      {"maps/X.TMP", false, "\".tmp\""},
      {".fnh_md5cache", true, "MD5 cache"},
      {".FNH_MD5CACHE", false, "MD5 cache"},
      {"filelist.txt", true, "file list"},
      {"FileList.MD5", true, "file list"},
      {"maps/filelist.txt", true, ""},
      {"CON", true, "device name"},
      {"x/aux.tar.gz", true, "device name"},
      {"nul .txt", true, "device name"},
      {"lpt\xC2\xB9", true, "device name"},
      {"Com7.dat", true, "device name"},
      {"con/x", true, "device name"},
      {"CON.txt", false, ""},
      {"a<b", true, "does not allow"},
      {"what?", true, "does not allow"},
      {"star*", true, "does not allow"},
      {"pipe|", true, "does not allow"},
      {"quote\"", true, "does not allow"},
      {"a<b?", false, ""},
      // A short name can reach another file of the release; the .tmp of a long one
      // passes the file system's limit.
      {"PROGRA~1.TXT", true, "short (8.3) name"},
      {"maps/PROG~A1B/x.pck", false, "short (8.3) name"},
      {"~1.txt", true, ""},
      {std::string(251, 'n'), true, ""},
      {std::string(252, 'n'), true, "longer than 251 characters"},
      {"music/" + std::string(252, 'n') + "/x", false, "longer than 251 characters"},
      // 84 letters of three bytes: 252 bytes, too long for Linux only.
      {[] { std::string s; for (int i = 0; i < 84; ++i) s += "\xE3\x81\x82"; return s; }(), true, ""},
      {[] { std::string s; for (int i = 0; i < 84; ++i) s += "\xE3\x81\x82"; return s; }(), false, "251 bytes"},
  };
  for (const NameCase& c : cases) {
    std::string reason = published_path_refusal(c.path, c.windows_names ? WINDOWS : ANY);
    if (c.refusal.empty()) {
      EXPECT_EQ(reason, "") << c.path;
    } else {
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.path << " -> " << reason;
    }
  }
}

struct ReleaseCase {
  std::vector<std::string> paths;
  bool windows_names;
  // The order matters: the comparison below is between vectors, so refusals must come out in the
  // sequence listed here.
  std::vector<std::string> refused;  // the paths refused, in order
};

TEST(ReleaseRefusals, NamesCheckedAgainstEachOther) {
  const std::vector<ReleaseCase> cases = {
      // Folders that differ in case merge into one on Windows: no file is lost.
      {{"Maps/a.pck", "maps/b.pck"}, true, {}},
      {{"A.pck", "a.pck"}, true, {"a.pck"}},
      {{"A.pck", "a.pck"}, false, {}},
      {{"\xC3\x89t\xC3\xA9.ogg", "\xC3\xA9t\xC3\xA9.ogg"}, true, {"\xC3\xA9t\xC3\xA9.ogg"}},
      {{"Maps/x", "maps"}, true, {"maps"}},
      {{"x", "x.md5"}, false, {"x.md5"}},
      {{"x", "X.MD5"}, true, {"X.MD5"}},
      {{"x", "X.MD5"}, false, {}},
      {{"a/x.md5"}, true, {}},
      // A folder where a file's checksum text would go.
      {{"x", "x.md5/inner.pck"}, false, {"x"}},
      {{"X", "x.md5/inner.pck"}, true, {"X"}},
      {{"X", "x.md5/inner.pck"}, false, {}},
      {{"ok", "bad..name", "x.tmp"}, true, {"bad..name", "x.tmp"}},
      // Letter case as a Windows disk compares names: upper case by each letter's simple
      // mapping, the rule the updater itself uses.
      {{"\xCF\x82.pck", "\xCF\x83.pck"}, true, {"\xCF\x83.pck"}},  // ς, σ: one file
      {{"\xC2\xB5.pck", "\xCE\xBC.pck"}, true, {"\xCE\xBC.pck"}},  // µ, μ: one file
      {{"i.pck", "\xC4\xB0.pck"}, true, {}},                        // i, İ: two files
      {{"k.pck", "\xE2\x84\xAA.pck"}, true, {}},                   // k, the Kelvin sign: two files
  };
  for (const ReleaseCase& c : cases) {
    std::vector<std::string> refused;
    for (const Refusal& r : release_refusals(c.paths, c.windows_names ? WINDOWS : ANY)) refused.push_back(r.path);
    EXPECT_EQ(refused, c.refused) << c.paths[0] << " ... (" << c.paths.size() << " paths)";
  }
}

TEST(ReleaseRefusals, ReasonNamesTheOtherFile) {
  // Data.pck comes first and is accepted. data.pck then collides with it by case, and Data.pck.md5
  // is the name its checksum text needs, so both reasons point back to Data.pck.
  std::vector<Refusal> refusals = release_refusals({"Data.pck", "data.pck", "Data.pck.md5"}, WINDOWS);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].path, "data.pck");
  EXPECT_EQ(refusals[0].reason, "differs only in letter case from Data.pck");
  EXPECT_EQ(refusals[1].reason, "has the name of the checksum text of Data.pck");
}

}  // namespace

namespace {

// The tool refuses exactly the device names a Windows player's updater skips.
TEST(PublishedPathRefusal, DeviceNamesAreTheUpdatersOwn) {
  // Device names and near misses together: "lpt" with a superscript three counts as a port, with
  // an acute accent it does not, and "conin" lacks the dollar sign. The expected answer is not
  // written here; the three functions have to agree on it.
  const char* names[] = {"COM0", "com9", "LPT0", "lpt\xC2\xB3", "CONIN$", "conout$.txt", "nul .txt", "Aux.tar.gz",
                         "CONSOLE", "COM10", "conin", "lpt\xC2\xB4"};
  // Relies on windows_names being on by default; with it off, no device name would be reported and
  // the comparisons below would fail.
  NameRules windows;
  NameRules linux_only;
  linux_only.windows_names = false;
  for (const char* name : names) {
    // Tries the name as the whole path and as a folder in the middle, since a device name is
    // refused in either place.
    for (const std::string& path : {std::string(name), "maps/" + std::string(name) + "/x.pck"}) {
      bool device = published_path_refusal(path, windows).find("device name") != std::string::npos;
      EXPECT_EQ(device, !listed_path_refusal(path, true).empty()) << path;
      EXPECT_EQ(device, windows_device_name(name)) << path;
      EXPECT_EQ(published_path_refusal(path, linux_only).find("device name"), std::string::npos) << path;
    }
  }
}

}  // namespace
