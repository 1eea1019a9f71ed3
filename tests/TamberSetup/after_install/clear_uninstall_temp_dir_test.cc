#include "TamberSetup/after_install/clear_uninstall_temp_dir.h"

#include "base/win/windows_include.h"

#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace after_install {
namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingOperations[] = L"PendingFileRenameOperations";

// The restart list: pairs of source and target ("" for a deletion). The list ends at the
// end of the data, not at the first empty string.
std::vector<std::wstring> ReadPendingOperations() {
  std::vector<std::wstring> entries;
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingOperations, RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return entries;
  }
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingOperations, RRF_RT_REG_MULTI_SZ,
                     nullptr, data.data(), &bytes) != ERROR_SUCCESS) {
    return entries;
  }
  const size_t count = bytes / sizeof(wchar_t);
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] == L'\0') {
      entries.emplace_back(data.data() + start, i - start);
      start = i + 1;
    }
  }
  while (!entries.empty() && entries.back().empty() && entries.size() % 2 == 1) entries.pop_back();
  return entries;
}

void WritePendingOperations(const std::vector<std::wstring>& entries) {
  base::win::ScopedRegKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE,
                                           key.receive()));
  if (entries.empty()) {
    ::RegDeleteValueW(key.get(), kPendingOperations);
    return;
  }
  std::wstring data;
  for (const auto& entry : entries) data += entry + L'\0';
  data += L'\0';
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), kPendingOperations, 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size() * sizeof(wchar_t))));
}

// Removes the deletion entry of `path` from the restart list; false when there was none.
bool TakeScheduledDeletion(const base::FilePath& path) {
  std::vector<std::wstring> entries = ReadPendingOperations();
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i] == L"\\??\\" + path.value() && entries[i + 1].empty()) {
      entries.erase(entries.begin() + i, entries.begin() + i + 2);
      WritePendingOperations(entries);
      return true;
    }
  }
  return false;
}

bool Exists(const base::FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ClearUninstallTempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    base::FilePath temp;
    ASSERT_TRUE(base::GetTempDir(&temp));
    dir_ = temp.Append(L"clear_temp_dir_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                       std::to_wstring(++counter));
    ASSERT_TRUE(base::CreateDirectory(dir_.Append(L"sub")));
    MakeFile(L"a.dll");
    MakeFile(L"sub\\b.dll");
  }
  void TearDown() override { base::DeleteFile(dir_, true); }

  base::FilePath MakeFile(const wchar_t* name) {
    const base::FilePath path = dir_.Append(name);
    base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file.is_valid());
    return path;
  }

  // Runs the task in a new process, whose setup context is still empty, with `dir_` as its
  // current folder; "empty" stores an empty path first.
  DWORD RunInFreshProcess(const wchar_t* how) {
    std::wstring command = test_support::ChildRoleCommandLine("clear_temp_dir_fresh");
    command += L" ";
    command += how;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          dir_.value().c_str(), &startup, &info)) {
      return 0xFFFF;
    }
    base::win::ScopedHandle process(info.hProcess);
    base::win::ScopedHandle thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0xFFFF;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
  }

  base::FilePath dir_;
};

CHILD_ROLE(clear_temp_dir_fresh) {
  if (argc > 0 && std::wstring(argv[0]) == L"empty") {
    setup::SetupContext::SetFilePath("DeleteFileTempPath", base::FilePath());
  }
  ClearUninstallTempDir().Run(nullptr);
  return 0;
}

TEST_F(ClearUninstallTempDirTest, WithoutAPathNothingIsTouched) {
  // Both would otherwise name the current folder, which holds the test's files.
  struct Case {
    const char* name;
    const wchar_t* how;
  } cases[] = {{"no key", L"absent"}, {"an empty path", L"empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0u, RunInFreshProcess(c.how));
    EXPECT_TRUE(Exists(dir_.Append(L"a.dll")));
    EXPECT_TRUE(Exists(dir_.Append(L"sub\\b.dll")));
    EXPECT_FALSE(TakeScheduledDeletion(dir_));
  }
}

TEST_F(ClearUninstallTempDirTest, RemovesTheFolderWithItsContents) {
  setup::SetupContext::SetFilePath("DeleteFileTempPath", dir_);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_FALSE(Exists(dir_));
  EXPECT_FALSE(TakeScheduledDeletion(dir_));
}

TEST_F(ClearUninstallTempDirTest, AFolderInUseGoesAtTheNextRestart) {
  // Open without FILE_SHARE_DELETE: the file, and so the folder, cannot go now.
  base::win::ScopedFileHandle in_use(
      ::CreateFileW(dir_.Append(L"sub\\b.dll").value().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(in_use.is_valid());
  setup::SetupContext::SetFilePath("DeleteFileTempPath", dir_);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_TRUE(Exists(dir_.Append(L"sub\\b.dll")));
  EXPECT_TRUE(TakeScheduledDeletion(dir_));
}

TEST_F(ClearUninstallTempDirTest, APathTooLongForTheRestartListStaysBehind) {
  const base::FilePath too_long(dir_.value() + L"\\" + std::wstring(259 - dir_.value().size(), L'x'));
  ASSERT_EQ(260u, too_long.value().size());
  setup::SetupContext::SetFilePath("DeleteFileTempPath", too_long);
  ClearUninstallTempDir().Run(nullptr);
  EXPECT_FALSE(TakeScheduledDeletion(too_long));
  EXPECT_TRUE(Exists(dir_.Append(L"a.dll")));
}

}  // namespace
}  // namespace after_install
