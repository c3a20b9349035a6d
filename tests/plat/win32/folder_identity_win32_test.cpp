#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/options.h"
#include "plat/files.h"
#include "plat/win32/utf.h"
#include "support/temp_dir.h"

namespace {

// The spellings Windows adds: a substituted drive, a short (8.3) name, '/' for '\'.
TEST(FolderIdentity, WindowsSpellingsOfOneFolder) {
  TempDir dir;
  const std::string game = dir.file("Fernhollow Game Folder");
  ASSERT_TRUE(plat::make_dir(game));
  const std::string identity = plat::folder_identity(game);
  ASSERT_FALSE(identity.empty());
  std::string slashed = game;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  EXPECT_EQ(plat::folder_identity(slashed), identity);

  wchar_t short_name[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(plat::to_utf16(game).c_str(), short_name, MAX_PATH);
  if (n > 0 && n < MAX_PATH && plat::to_utf8(short_name) != game) {
    EXPECT_EQ(plat::folder_identity(plat::to_utf8(short_name)), identity) << plat::to_utf8(short_name);
  }

  // The drive letter subst would make; DefineDosDevice is what subst calls. (Q: is the
  // test drive tools/run_wine_tests.sh maps.)
  const wchar_t* drive = L"P:";
  if (!DefineDosDeviceW(0, drive, plat::to_utf16(game).c_str())) GTEST_SKIP() << "no substituted drives here";
  std::string through = plat::folder_identity("P:\\");
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, plat::to_utf16(game).c_str());
  if (through.empty()) GTEST_SKIP() << "the substituted drive could not be opened";
  EXPECT_EQ(through, identity);
}

}  // namespace
