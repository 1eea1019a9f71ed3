/*
 * Checks PathService keys against the Windows calls that answer for the same folders. It also
 * checks the behaviour for an unknown key, the current folder, overrides and concurrent callers.
 * Most answers are compared with values fetched directly here, while FILE_EXE and DIR_EXE are
 * compared with paths from the test support helpers.
 */
#include "base/path_service.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace base {
namespace {

TEST(PathServiceTest, AnswersTheSystemFolders) {
  FilePath path;
  ASSERT_TRUE(PathService::Get(FILE_EXE, &path));
  EXPECT_EQ(test_support::SelfPath(), path.value());
  ASSERT_TRUE(PathService::Get(DIR_EXE, &path));
  EXPECT_EQ(test_support::BinDir(), path.value());

  // SHGetFolderPathW requires a buffer of MAX_PATH wide characters, and the other calls below are
  // given the same size.
  wchar_t buffer[MAX_PATH];
  ASSERT_NE(0u, ::GetSystemDirectoryW(buffer, MAX_PATH));
  ASSERT_TRUE(PathService::Get(DIR_SYSTEM, &path));
  EXPECT_EQ(std::wstring(buffer), path.value());

  ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer));
  ASSERT_TRUE(PathService::Get(DIR_APP_DATA, &path));
  EXPECT_EQ(std::wstring(buffer), path.value());

  ASSERT_EQ(S_OK,
            ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer));
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  EXPECT_EQ(std::wstring(buffer), path.value());

  // The 32-bit programs' one, where the product's 32-bit installer puts its shared files,
  // also in a 64-bit build.
  ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, nullptr,
                                     SHGFP_TYPE_CURRENT, buffer));
  ASSERT_TRUE(PathService::Get(DIR_PROGRAM_FILES_COMMON, &path));
  EXPECT_EQ(std::wstring(buffer), path.value());

  // The system's own programs: through "Sysnative" from a 32-bit process under WOW64.
  BOOL wow64 = FALSE;
  // If this call fails, wow64 cannot be relied on, so the test stops here.
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
  if (wow64) {
    ASSERT_NE(0u, ::GetSystemWindowsDirectoryW(buffer, MAX_PATH));
    ASSERT_TRUE(PathService::Get(DIR_SYSTEM_NATIVE, &path));
    // Sysnative is the alias through which a WOW64 process reaches the native system folder rather
    // than the redirected one.
    EXPECT_EQ(std::wstring(buffer) + L"\\Sysnative", path.value());
  } else {
    ASSERT_NE(0u, ::GetSystemDirectoryW(buffer, MAX_PATH));
    ASSERT_TRUE(PathService::Get(DIR_SYSTEM_NATIVE, &path));
    EXPECT_EQ(std::wstring(buffer), path.value());
  }

  FilePath temp;
  ASSERT_TRUE(GetTempDir(&temp));
  ASSERT_TRUE(PathService::Get(DIR_TEMP, &path));
  // These are compared as FilePath objects rather than as strings.
  EXPECT_EQ(temp, path);
}

TEST(PathServiceTest, UnknownKeyLeavesThePathAlone) {
  FilePath path(L"unchanged");
  // 9999 is used as a key that has no answer; the false return must leave the output as it was.
  EXPECT_FALSE(PathService::Get(9999, &path));
  EXPECT_EQ(L"unchanged", path.value());
}

// The current folder follows the process; a cached answer would not.
TEST(PathServiceTest, CurrentFolderIsAskedEveryTime) {
  FilePath original;
  ASSERT_TRUE(PathService::Get(DIR_CURRENT, &original));
  FilePath system;
  ASSERT_TRUE(PathService::Get(DIR_SYSTEM, &system));

  // The system folder serves as a move target that exists on any machine.
  ASSERT_TRUE(::SetCurrentDirectoryW(system.value().c_str()));
  FilePath now;
  EXPECT_TRUE(PathService::Get(DIR_CURRENT, &now));
  EXPECT_EQ(system, now);

  // A root keeps its separator.
  ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
  EXPECT_TRUE(PathService::Get(DIR_CURRENT, &now));
  EXPECT_EQ(L"C:\\", now.value());

  // Restores the starting folder, so later tests run with the current folder the process began
  // with.
  ASSERT_TRUE(::SetCurrentDirectoryW(original.value().c_str()));
}

TEST(PathServiceTest, OverrideReplacesAndRestoresAnAnswer) {
  FilePath real;
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &real));  // now cached

  // The override takes precedence even over the answer cached above.
  PathService::Override(DIR_LOCAL_APP_DATA, FilePath(L"C:\\elsewhere"));
  FilePath path;
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  EXPECT_EQ(L"C:\\elsewhere", path.value());

  PathService::RemoveOverride(DIR_LOCAL_APP_DATA);
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  // Once the override is removed, the real folder comes back, not the override.
  EXPECT_EQ(real, path);
}

// Threads that ask at once all get the one answer.
TEST(PathServiceTest, ConcurrentCallersAgree) {
  constexpr int kThreads = 8;
  FilePath answers[kThreads];
  bool ok[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot, so the arrays need no lock.
    threads.emplace_back([&, i] { ok[i] = PathService::Get(DIR_EXE, &answers[i]); });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(ok[i]);
    // Every thread must get the same answer a single caller gets for DIR_EXE.
    EXPECT_EQ(test_support::BinDir(), answers[i].value());
  }
}

}  // namespace
}  // namespace base
