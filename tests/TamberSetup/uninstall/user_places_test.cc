#include "TamberSetup/uninstall/user_places.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <string>

#include "TamberSetup/uninstall/working_folders.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_temp_folder.h"

namespace uninstall {
namespace {

using base::FilePath;

// A per-user root comes from the user's shell-folder values, which the user may point at
// any folder: only the user's profile is a user's place, and the place of the uninstaller's
// own working folders, where the fallback setup folder lies.
TEST(UserPlacesTest, AUserRootMustLieInTheUsersProfile) {
  test_support::ScopedTempFolder in_profile(L"user_places");
  ASSERT_TRUE(in_profile.ok());
  FilePath working_base;
  ASSERT_TRUE(setup::GetWorkingFolderBase(&working_base));
  const FilePath program_data = ShellFolder(CSIDL_COMMON_APPDATA);
  ASSERT_FALSE(program_data.empty());
  struct Case {
    const char* name;
    FilePath root;
    bool held;
  };
  const Case cases[] = {
      {"a folder in the profile", in_profile.path(), true},
      {"the working folders' place", working_base, true},
      {"a folder of all users", program_data, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    base::HeldFolder folder;
    EXPECT_EQ(c.held, HoldUserFolder(c.root, L"", &folder));
    EXPECT_EQ(c.held, folder.is_held());
    const std::string refusal = "refused, outside the user's profile: " +
                                base::WideToUTF8(c.root.value()) + " (for " +
                                base::WideToUTF8(c.root.Append(L"").value()) + ")";
    EXPECT_EQ(!c.held, log.HasLine("ERROR", refusal));
  }
}

}  // namespace
}  // namespace uninstall
