#include "TamberSetup/uninstall/working_folders.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_working_folder_base.h"
#include "tests/support/scratch_volumes.h"

namespace setup {
namespace {

using base::FilePath;

class WorkingFoldersTest : public test_support::ScratchVolumesTest {};

using test_support::NumberAfter;
using test_support::ScopedEnvironment;
using test_support::ScopedWorkingFolderBase;

TEST_F(WorkingFoldersTest, FindPathExists) {
  EXPECT_TRUE(FindPathExists(MakeFile(dir_.Append(L"f.txt"))));
  EXPECT_TRUE(FindPathExists(MakeDir(dir_.Append(L"d"))));
  EXPECT_FALSE(FindPathExists(dir_.Append(L"missing")));
}

// An elevated run keeps its working folders in the Windows folder's Temp, never in the
// user's own temporary folder.
TEST_F(WorkingFoldersTest, WorkingFoldersLieInTheWindowsFoldersTemp) {
  ScopedEnvironment tmp(L"TMP", dir_.value());
  FilePath base;
  ASSERT_TRUE(GetWorkingFolderBase(&base));
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(base::EqualsIgnoreCase(std::wstring(windows, length) + L"\\Temp", base.value()))
      << base.value();
}

TEST_F(WorkingFoldersTest, CreateRelaunchDirMakesANewFolder) {
  const FilePath temp = MakeDir(dir_.Append(L"tmp"));
  ScopedWorkingFolderBase working(temp);

  FilePath first;
  ASSERT_TRUE(CreateRelaunchDir(&first));
  EXPECT_EQ(temp, first.DirName());
  EXPECT_TRUE(IsDir(first));
  EXPECT_TRUE(NumberAfter(first, L"ovrin_setup_").has_value()) << first.value();

  FilePath second;
  ASSERT_TRUE(CreateRelaunchDir(&second));
  EXPECT_NE(first, second);

  // Names that follow from the clock would repeat within the same second, and another
  // program could take them first.
  FilePath named_once;
  FilePath named_again;
  ASSERT_TRUE(NameFreeSetupFolder(temp, &named_once));
  ASSERT_TRUE(NameFreeSetupFolder(temp, &named_again));
  EXPECT_NE(named_once, named_again);
  EXPECT_TRUE(IsDir(second));
  ReleaseWorkingFolder(first);
  ReleaseWorkingFolder(second);
}

// Another program of the user tries to move the folder away.
CHILD_ROLE(rename_folder) {
  if (argc != 2) return 90;
  // FALSE on failure.
  return ::MoveFileW(argv[0], argv[1]) ? 0 : static_cast<int>(::GetLastError());
}

// While the run holds its folder nothing can take it away and put something else in its
// place, whatever the folder's access list would allow; what the run puts inside goes on.
TEST_F(WorkingFoldersTest, AWorkingFolderCannotBeRenamedWhileHeld) {
  const FilePath temp = MakeDir(dir_.Append(L"tmp"));
  ScopedWorkingFolderBase working(temp);
  FilePath folder;
  ASSERT_TRUE(CreateRelaunchDir(&folder));
  EXPECT_TRUE(IsWorkingFolderHeld(folder));
  const FilePath away = temp.Append(L"away");
  MakeFile(folder.Append(L"Uninstall.exe"));
  EXPECT_TRUE(base::PathExists(folder.Append(L"Uninstall.exe")));

  EXPECT_NE(0u, test_support::RunChildRole("rename_folder", {folder.value(), away.value()}));
  EXPECT_TRUE(IsDir(folder));
  EXPECT_FALSE(base::PathExists(away));

  ReleaseWorkingFolder(folder);
  EXPECT_FALSE(IsWorkingFolderHeld(folder));
  EXPECT_EQ(0u, test_support::RunChildRole("rename_folder", {folder.value(), away.value()}))
      << "the refusal above was not the hold's";
}

// A link, or anything else than a folder, is never held as one.
TEST_F(WorkingFoldersTest, OnlyAPlainFolderIsHeld) {
  const FilePath file = MakeFile(dir_.Append(L"a file"));
  EXPECT_FALSE(HoldWorkingFolder(file));
  EXPECT_FALSE(HoldWorkingFolder(dir_.Append(L"missing")));
  EXPECT_FALSE(IsWorkingFolderHeld(file));
}

// Whether a descriptor lets administrators and the system alone write, and inherits
// nothing from where it lies. Says what is wrong.
void ExpectAdminOnly(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherits from the temporary folder";
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl) << "no access list: everybody may write";

  BYTE admins[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  size = sizeof(system);
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                             FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                             WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  int writers = 0;
  int others = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!::EqualSid(sid, admins) && !::EqualSid(sid, system)) {
      ADD_FAILURE() << "ACE " << i << " lets another in";
      ++others;
      continue;
    }
    if (allowed->Mask & kWriting) ++writers;
  }
  EXPECT_EQ(2, writers);
  EXPECT_EQ(0, others);
}

// The elevated working copy runs from the relaunch folder: only administrators and the
// system may put anything there, and nothing is inherited from the user's own folder.
TEST_F(WorkingFoldersTest, TheRelaunchFolderIsMadeWritableByAdministratorsAlone) {
  std::vector<unsigned char> made;
  ASSERT_TRUE(internal::RelaunchDirSecurity(&made));
  ExpectAdminOnly(made.data());
}

// The same, read back from the folder where the system keeps what it was given.
TEST_F(WorkingFoldersTest, TheRelaunchFolderKeepsItsDescriptor) {
  const FilePath temp = MakeDir(dir_.Append(L"tmp"));
  ScopedWorkingFolderBase working(temp);
  FilePath folder;
  ASSERT_TRUE(CreateRelaunchDir(&folder));
  ReleaseWorkingFolder(folder);
  DWORD needed = 0;
  ::GetFileSecurityW(folder.value().c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u);
  std::vector<unsigned char> stored(needed);
  ASSERT_TRUE(::GetFileSecurityW(folder.value().c_str(), DACL_SECURITY_INFORMATION,
                                 stored.data(), needed, &needed));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(stored.data(), &control, &revision));
  // Some systems keep only what their own file permissions can say, and give back a
  // descriptor made from those.
  if (!(control & SE_DACL_PROTECTED)) GTEST_SKIP() << "folder descriptors are not stored here";
  ExpectAdminOnly(stored.data());
}

// The removal folder's name is easy to guess: a folder, or a link, that is already there
// was put there by someone else and is not used.
TEST_F(WorkingFoldersTest, CreateWorkingFolderTakesOnlyAFolderItMakes) {
  const FilePath made = dir_.Append(L"ovrin_setup_1");
  EXPECT_TRUE(CreateWorkingFolder(made));
  EXPECT_TRUE(IsDir(made));
  EXPECT_TRUE(IsWorkingFolderHeld(made));
  ReleaseWorkingFolder(made);
  EXPECT_FALSE(CreateWorkingFolder(made)) << "a folder already there was taken";
  const FilePath file = MakeFile(dir_.Append(L"file"));
  EXPECT_FALSE(CreateWorkingFolder(file));
  EXPECT_FALSE(IsWorkingFolderHeld(file));
  EXPECT_FALSE(CreateWorkingFolder(dir_.Append(L"missing\\ovrin_setup_2")))
      << "its parent is not made";
  EXPECT_FALSE(CreateWorkingFolder(FilePath(L"C:\\")));
}

// Plays another process that prepares the candidate folder right after the existence
// test has looked for it.
int g_planted_count = 0;
int g_plant_limit = 0;
std::vector<FilePath>* g_planted = nullptr;

bool PlantAfterTest(const FilePath& candidate) {
  if (base::PathExists(candidate)) return true;
  if (g_planted_count < g_plant_limit) {
    ++g_planted_count;
    std::filesystem::create_directories(candidate.value());
    std::ofstream(std::filesystem::path(candidate.Append(L"planted.exe").value())) << "x";
    g_planted->push_back(candidate);
  }
  return false;
}

TEST_F(WorkingFoldersTest, CreateRelaunchDirNeverAdoptsAFolderItDidNotCreate) {
  const FilePath temp = MakeDir(dir_.Append(L"tmp"));
  ScopedWorkingFolderBase working(temp);
  std::vector<FilePath> planted;
  g_planted = &planted;

  g_planted_count = 0;
  g_plant_limit = 1;
  FilePath folder;
  ASSERT_TRUE(internal::CreateRelaunchDirWithExistenceTest(&PlantAfterTest, &folder));
  ASSERT_EQ(1u, planted.size());
  EXPECT_NE(planted[0], folder);
  EXPECT_TRUE(IsDir(folder));
  EXPECT_TRUE(base::IsDirectoryKnownEmpty(folder));
  ReleaseWorkingFolder(folder);

  // Every candidate taken by someone else: no folder at all, after a hundred tries, and
  // the log says why.
  g_planted_count = 0;
  g_plant_limit = 1000;
  planted.clear();
  FilePath unchanged(L"unchanged");
  {
    test_support::LogCapture log;
    EXPECT_FALSE(internal::CreateRelaunchDirWithExistenceTest(&PlantAfterTest, &unchanged));
    EXPECT_TRUE(log.HasLevel("ERROR"));
  }
  EXPECT_EQ(L"unchanged", unchanged.value());
  EXPECT_EQ(100u, planted.size());
  g_planted = nullptr;
}

TEST_F(WorkingFoldersTest, CreateUniqueTempDirGivesTheLongName) {
  const FilePath temp = MakeDir(dir_.Append(L"a long temporary folder"));
  wchar_t short_path[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(temp.value().c_str(), short_path, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  ScopedWorkingFolderBase working{FilePath(short_path)};

  FilePath created;
  ASSERT_TRUE(CreateUniqueTempDir(L"ovrin_setup_temp", &created));
  EXPECT_TRUE(IsDir(created));
  EXPECT_TRUE(base::EqualsIgnoreCase(temp.value(), created.DirName().value()))
      << created.value();
  EXPECT_TRUE(NumberAfter(created, L"ovrin_setup_temp").has_value()) << created.value();
}

}  // namespace
}  // namespace setup
