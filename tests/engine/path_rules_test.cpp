// The one rule of which listed paths name the same file, and which the updater refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/names.h"
#include "engine/path_rules.h"

using namespace core;
using namespace engine;

namespace {

TEST(SameFileKey, SpellingsOfOneFile) {
  struct Case {
    const char* a;
    const char* b;
    bool same_everywhere;  // false: the same file only where names follow Windows rules
  };
  const Case cases[] = {
      {"maps/big.pck", "./maps/big.pck", true},
      {"maps/big.pck", "maps/./big.pck", true},
      {"maps/big.pck", "maps//big.pck", true},
      {"maps/big.pck", "maps\\big.pck", true},
      {"maps/big.pck", "maps/big.pck/", true},
      {"maps/big.pck", "maps\\\\.\\/big.pck", true},
      {"maps/big.pck", "MAPS/Big.PCK", false},
      {"maps/big.pck", "maps./big.pck.", false},
      {"maps/big.pck", "maps /big.pck . ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(same_file_key(c.a, true), same_file_key(c.b, true));
    EXPECT_EQ(same_file_key(c.a) == same_file_key(c.b), c.same_everywhere || WINDOWS_NAMES);
  }
  // Windows folds letters beyond ASCII too.
  if (WINDOWS_NAMES) {
    EXPECT_EQ(same_file_key("\xC3\xA4rger.pck"), same_file_key("\xC3\x84RGER.PCK"));
  }
  // Names that only look alike stay apart.
  for (const char* other : {"maps/big.pck2", "maps/bi g.pck", "map/big.pck", "big.pck", "maps/.big.pck"})
    EXPECT_NE(same_file_key("maps/big.pck", true), same_file_key(other, true)) << other;
}

// Letter case as a Windows disk compares names: each letter's simple uppercase mapping,
// so that letters whose upper case is one are one file, and letters that only lower to
// one (the dotted I, the Kelvin sign) stay apart.
TEST(SameFileKey, LetterCaseAsWindowsComparesNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    // The Windows build asks the system's own table, and Wine's lacks these mappings
    // (its file system keeps both names): there the key follows the system, which
    // tests/plat/win32 checks against the system's own comparison.
    bool system_table_may_differ = false;
  };
  const Case cases[] = {
      {"\xCF\x83.pck", "\xCF\x82.pck", true, true},        // σ, final ς: both Σ
      {"\xCF\x83.pck", "\xCE\xA3.pck", true},              // σ, Σ
      {"\xC2\xB5m.pck", "\xCE\xBCm.pck", true, true},      // micro sign µ, Greek μ: both Μ
      {"\xC3\xA4rger.pck", "\xC3\x84RGER.PCK", true},      // ä, Ä
      {"\xC4\xB0.pck", "i.pck", false},                     // İ (dotted capital I), i
      {"\xC4\xB0.pck", "I.pck", false},
      {"\xE2\x84\xAA.pck", "k.pck", false},                // Kelvin sign, k
      {"\xE2\x84\xAA.pck", "K.pck", false},
      {"stra\xC3\x9F" "e.pck", "STRASSE.PCK", false},      // ß has no one-letter upper case
      {"\xF0\x90\x90\xA8.pck", "\xF0\x90\x90\x80.pck", false},  // Deseret beyond the plane: not folded
  };
  for (const Case& c : cases) {
    if (WINDOWS_NAMES && c.system_table_may_differ) continue;
    EXPECT_EQ(same_file_key(c.a, true) == same_file_key(c.b, true), c.same) << c.a << " | " << c.b;
  }
}

// The parser builds every line's key into one kept buffer: what a longer or a folded
// earlier key left there is no part of the next.
TEST(SameFileKey, BuiltIntoAKeptBufferAsOnItsOwn) {
  const char* paths[] = {"assets/region_000/chunk_00/terrain_000001.pak", "x", "./", "MAPS\\Ãrger.pck. ",
                         "maps/big.pck", ""};
  for (bool windows_names : {true, false}) {
    std::string key = "left over from before";
    for (const char* path : paths) {
      build_same_file_key(path, key, windows_names);
      EXPECT_EQ(key, same_file_key(path, windows_names)) << path << (windows_names ? " (Windows rules)" : "");
    }
  }
}

TEST(WindowsDeviceName, TheWholeSet) {
  const char* devices[] = {"CON", "prn", "Aux", "nul", "COM0", "com9", "LPT0", "lpt5", "COM\xC2\xB9", "lpt\xC2\xB2",
                           "Com\xC2\xB3", "CONIN$", "conout$", "nul.txt", "nul .txt", "CON.", "con  ", "COM1 . .",
                           "aux.tar.gz", "CONIN$.log"};
  for (const char* name : devices) EXPECT_TRUE(windows_device_name(name)) << name;
  const char* files[] = {"CONSOLE", "COM10", "com", "LPT", "nul_", "xnul", "COM\xC2\xB4", "CONIN", "conout",
                         ".nul", "con-1.txt", "COM1x.dat", ""};
  for (const char* name : files) EXPECT_FALSE(windows_device_name(name)) << name;
}

// Any segment that is a device makes the whole line unusable, like a ".." line, where
// names follow Windows rules; elsewhere those are plain names.
TEST(ListedPathRefusal, DeviceSegments) {
  const char* lines[] = {"COM1", "CON", "maps/nul.pck", "aux/x.pck", "a/b/LPT\xC2\xB9.dat", "conout$", "maps\\Prn.",
                         "con /x"};
  for (const char* line : lines) {
    EXPECT_NE(listed_path_refusal(line, true).find("device name"), std::string::npos) << line;
    EXPECT_EQ(listed_path_refusal(line, false), "") << line;
    EXPECT_EQ(listed_path_refusal(line).empty(), !WINDOWS_NAMES) << line;
  }
  EXPECT_EQ(listed_path_refusal("maps/console.pck", true), "");
  EXPECT_EQ(listed_path_refusal("com10/x", true), "");
}

}  // namespace
