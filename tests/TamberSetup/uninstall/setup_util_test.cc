#include "TamberSetup/uninstall/setup_util.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_working_folder_base.h"
#include "tests/support/scratch_volumes.h"
#include "tests/support/text_file.h"

namespace setup {
namespace {

using base::FilePath;

class SetupUtilTest : public test_support::ScratchVolumesTest {};

using test_support::NumberAfter;
using test_support::ScopedEnvironment;
using test_support::ScopedWorkingFolderBase;

TEST_F(SetupUtilTest, FindPathExists) {
  EXPECT_TRUE(FindPathExists(MakeFile(dir_.Append(L"f.txt"))));
  EXPECT_TRUE(FindPathExists(MakeDir(dir_.Append(L"d"))));
  EXPECT_FALSE(FindPathExists(dir_.Append(L"missing")));
}

TEST_F(SetupUtilTest, RemoveFileTempNameInTheTemporaryFolder) {
  const FilePath source = MakeFile(MakeDir(dir_.Append(L"P")).Append(L"a.dll"));
  const FilePath temp = MakeDir(dir_.Append(L"T\\ovrin_setup_5"));

  FilePath des;
  bool is_dir = true;
  ASSERT_TRUE(GetRemoveFileTempName(source, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~a_1.dll"), des);
  EXPECT_FALSE(is_dir);

  // The numbers in use run from 1: the next one follows them. A trailing separator on
  // the temporary folder changes nothing.
  MakeFile(temp.Append(L"~a_1.dll"));
  MakeFile(temp.Append(L"~a_2.dll"));
  ASSERT_TRUE(GetRemoveFileTempName(source, FilePath(temp.value() + L"\\"), &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~a_3.dll"), des);

  // Whatever the length of the unbroken run, the number after it is chosen; the runs
  // around powers of two are where a doubling search could overshoot or stop short.
  const FilePath runs = MakeDir(dir_.Append(L"runs"));
  int made = 0;
  for (int run : {3, 4, 5, 7, 8, 9, 16, 17}) {
    SCOPED_TRACE(run);
    for (; made < run; ++made) MakeFile(runs.Append(L"~a_" + std::to_wstring(made + 1) + L".dll"));
    ASSERT_TRUE(GetRemoveFileTempName(source, runs, &des, &is_dir));
    EXPECT_EQ(runs.Append(L"~a_" + std::to_wstring(run + 1) + L".dll"), des);
  }

  // A folder keeps its whole name, dots included.
  const FilePath folder = MakeDir(dir_.Append(L"P\\Data.v2"));
  ASSERT_TRUE(GetRemoveFileTempName(folder, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~Data.v2_1"), des);
  EXPECT_TRUE(is_dir);

  const FilePath archive = MakeFile(dir_.Append(L"P\\b.tar.gz"));
  ASSERT_TRUE(GetRemoveFileTempName(archive, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~b_1.tar.gz"), des);
}

TEST_F(SetupUtilTest, RemoveFileTempNameBesideTheSourceWhenRootsDiffer) {
  const FilePath source = MakeFile(MakeDir(dir_.Append(L"P")).Append(L"a.dll"));
  const FilePath beside = dir_.Append(L"P\\~a_1.dll");
  FilePath des;
  bool is_dir = true;

  struct RootCase {
    const char* name;
    FilePath source;
    FilePath temp;
  };
  std::wstring lower_drive = source.value();
  lower_drive[0] = towlower(lower_drive[0]);
  std::wstring upper_temp = dir_.Append(L"T").value();
  upper_temp[0] = towupper(upper_temp[0]);
  const RootCase cases[] = {
      {"other volume", source, MakeDir(other_volume_dir_.Append(L"ovrin_setup_5"))},
      {"drive letter case", FilePath(lower_drive), MakeDir(FilePath(upper_temp))},
      {"no temporary folder", source, FilePath()},
      {"temporary folder too long to examine", source,
       FilePath(L"C:\\" + std::wstring(300, L't'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GetRemoveFileTempName(c.source, c.temp, &des, &is_dir));
    EXPECT_EQ(c.source.DirName().Append(L"~a_1.dll"), des);
    EXPECT_TRUE(_wcsicmp(beside.value().c_str(), des.value().c_str()) == 0) << des.value();
  }
}

TEST_F(SetupUtilTest, RemoveFileTempNameOfAMissingSource) {
  FilePath des(L"unchanged");
  bool is_dir = true;
  EXPECT_FALSE(GetRemoveFileTempName(dir_.Append(L"missing.dll"), dir_, &des, &is_dir));
  EXPECT_EQ(L"unchanged", des.value());
  EXPECT_TRUE(is_dir);
}

TEST_F(SetupUtilTest, RemoveFileTempDirPrefersTheWorkingFoldersOnTheSameRoot) {
  const FilePath temp = MakeDir(dir_.Append(L"windows temp"));
  ScopedWorkingFolderBase working(temp);
  ASSERT_EQ(L'C', towupper(temp.value()[0]));

  // Path equality: a lower-case drive letter names the same root.
  FilePath folder;
  ASSERT_TRUE(GetRemoveFileTempDir(FilePath(L"c:\\Program Files\\Ovrin"), &folder));
  EXPECT_EQ(temp, folder.DirName());
  const int number = NumberAfter(folder, L"ovrin_setup_");
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 32767);
  EXPECT_FALSE(FindPathExists(folder));  // named, not created

  // Another volume: its root, where no user may rename what an administrator made, as a
  // user may in any folder of the user's own; a volume without access lists gets nothing.
  wchar_t root[MAX_PATH] = {};
  other_volume_dir_.value().copy(root, 3);
  DWORD flags = 0;
  ASSERT_TRUE(::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  if (flags & FILE_PERSISTENT_ACLS) {
    ASSERT_TRUE(GetRemoveFileTempDir(other_volume_dir_, &folder));
    EXPECT_EQ(FilePath(root), folder.DirName());
    EXPECT_GE(NumberAfter(folder, L"ovrin_setup_"), 0);
  } else {
    EXPECT_FALSE(GetRemoveFileTempDir(other_volume_dir_, &folder));
  }

  FilePath unchanged(L"unchanged");
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"relative\\path"), &unchanged));
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"C:\\" + std::wstring(300, L'p')), &unchanged));
  EXPECT_EQ(L"unchanged", unchanged.value());
}

// An elevated run keeps its working folders in the Windows folder's Temp, never in the
// user's own temporary folder.
TEST_F(SetupUtilTest, WorkingFoldersLieInTheWindowsFoldersTemp) {
  ScopedEnvironment tmp(L"TMP", dir_.value());
  FilePath base;
  ASSERT_TRUE(GetWorkingFolderBase(&base));
  wchar_t windows[MAX_PATH];
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(0, _wcsicmp((std::wstring(windows, length) + L"\\Temp").c_str(), base.value().c_str()))
      << base.value();
}

TEST_F(SetupUtilTest, CreateRelaunchDirMakesANewFolder) {
  const FilePath temp = MakeDir(dir_.Append(L"tmp"));
  ScopedWorkingFolderBase working(temp);

  FilePath first;
  ASSERT_TRUE(CreateRelaunchDir(&first));
  EXPECT_EQ(temp, first.DirName());
  EXPECT_TRUE(IsDir(first));
  const int number = NumberAfter(first, L"ovrin_setup_");
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 32767);

  // Same second, same seed, same candidates: the second call passes over the first folder.
  FilePath second;
  ASSERT_TRUE(CreateRelaunchDir(&second));
  EXPECT_NE(first, second);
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
TEST_F(SetupUtilTest, AWorkingFolderCannotBeRenamedWhileHeld) {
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
TEST_F(SetupUtilTest, OnlyAPlainFolderIsHeld) {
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
TEST_F(SetupUtilTest, TheRelaunchFolderIsMadeWritableByAdministratorsAlone) {
  std::vector<unsigned char> made;
  ASSERT_TRUE(internal::RelaunchDirSecurity(&made));
  ExpectAdminOnly(made.data());
}

// The same, read back from the folder where the system keeps what it was given.
TEST_F(SetupUtilTest, TheRelaunchFolderKeepsItsDescriptor) {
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
TEST_F(SetupUtilTest, CreateWorkingFolderTakesOnlyAFolderItMakes) {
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

TEST_F(SetupUtilTest, CreateRelaunchDirNeverAdoptsAFolderItDidNotCreate) {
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

  // Every candidate taken by someone else: no folder at all.
  g_planted_count = 0;
  g_plant_limit = 1000;
  FilePath unchanged(L"unchanged");
  EXPECT_FALSE(internal::CreateRelaunchDirWithExistenceTest(&PlantAfterTest, &unchanged));
  EXPECT_EQ(L"unchanged", unchanged.value());
  g_planted = nullptr;
}

TEST_F(SetupUtilTest, CreateUniqueTempDirGivesTheLongName) {
  const FilePath temp = MakeDir(dir_.Append(L"a long temporary folder"));
  wchar_t short_path[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(temp.value().c_str(), short_path, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  ScopedWorkingFolderBase working{FilePath(short_path)};

  FilePath created;
  ASSERT_TRUE(CreateUniqueTempDir(L"ovrin_setup_temp", &created));
  EXPECT_TRUE(IsDir(created));
  EXPECT_EQ(0, _wcsicmp(temp.value().c_str(), created.DirName().value().c_str()))
      << created.value();
  const int number = NumberAfter(created, L"ovrin_setup_temp");
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 32767);
}

// Start-up in a child process, where it may change process-wide state freely.
// argv: application-data folder, temporary folder, early log file, result file.
CHILD_ROLE(init_setup) {
  if (argc != 4) return 90;
  ::SetEnvironmentVariableW(L"TMP", argv[1]);
  base::PathService::Override(base::DIR_WINDOWS_TEMP, FilePath(argv[1]));
  // Whatever is logged before the uninstall log is open lands here, not beside the exe.
  if (!logging::InitLogFile(argv[2], false)) return 91;
  base::PathService::Override(base::DIR_APP_DATA, FilePath(argv[0]));

  InitSetupPaths();
  InitSetupLogging();
  LOG_LINE(INFO) << "init_setup child ran";

  std::ofstream result(std::filesystem::path(argv[3]), std::ios::binary);
  for (const char* key : {"AppdataPath", "LogPath", "SetupTempPath", "SystemPath"}) {
    std::string value;
    if (SetupContext::GetString(key, &value)) result << key << "=" << value << "\n";
  }
  int32_t flag = 0;
  if (SetupContext::GetInt("HasCreateWindowsTemp", &flag)) {
    result << "HasCreateWindowsTemp=" << flag << "\n";
  }
  return 0;
}

class InitSetupPathsTest : public SetupUtilTest {
 protected:
  void SetUp() override {
    SetupUtilTest::SetUp();
    app_data_ = MakeDir(dir_.Append(L"AppData\\Roaming"));
    temp_ = MakeDir(dir_.Append(L"tmp"));
  }

  // Runs start-up in a child and gives the values it stored.
  std::map<std::string, std::wstring> RunStartUp() {
    std::map<std::string, std::wstring> values;
    const FilePath result = dir_.Append(L"result.txt");
    EXPECT_EQ(0u, test_support::RunChildRole("init_setup", {app_data_.value(), temp_.value(),
                                                           dir_.Append(L"early.log").value(),
                                                           result.value()}));

    for (const std::string& line : test_support::ReadLines(result.value())) {
      const size_t equals = line.find('=');
      values[line.substr(0, equals)] = base::UTF8ToWide(line.substr(equals + 1));
    }
    return values;
  }


  FilePath app_data_;
  FilePath temp_;
};

TEST_F(InitSetupPathsTest, StoresTheFoldersAndAppendsToOneLog) {
  const FilePath logs = app_data_.Append(L"Kelvane\\Logs");
  const FilePath setup_temp = app_data_.Append(L"Kelvane\\Ovrin\\STemp");
  wchar_t system[MAX_PATH];
  ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    std::map<std::string, std::wstring> values = RunStartUp();
    EXPECT_EQ(app_data_.value(), values["AppdataPath"]);
    EXPECT_EQ(logs.value(), values["LogPath"]);
    EXPECT_EQ(setup_temp.value(), values["SetupTempPath"]);
    EXPECT_EQ(std::wstring(system), values["SystemPath"]);
    EXPECT_EQ(0u, values.count("HasCreateWindowsTemp"));
    EXPECT_TRUE(IsDir(logs));
    EXPECT_TRUE(IsDir(setup_temp));
  }

  // Both runs in one file, each line with process, thread, time and tick count.
  const std::vector<std::string> lines = test_support::ReadLines(logs.Append(L"ovrin_uninstall.log").value());
  ASSERT_EQ(2u, lines.size());
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::string::npos, line.find(":INFO:setup_util_test.cc("));
    EXPECT_NE(std::string::npos, line.find(")] init_setup child ran"));
    int fields = 0;
    for (size_t i = 0; i < line.find(":INFO:"); ++i) fields += line[i] == ':';
    EXPECT_EQ(3, fields);  // "[pid:tid:MMDD/hhmmss:tick"
  }
}

TEST_F(InitSetupPathsTest, ReplacesFilesWhereTheFoldersBelong) {
  MakeDir(app_data_.Append(L"Kelvane\\Ovrin"));
  MakeFile(app_data_.Append(L"Kelvane\\Logs"));
  MakeFile(app_data_.Append(L"Kelvane\\Ovrin\\STemp"));

  std::map<std::string, std::wstring> values = RunStartUp();
  EXPECT_TRUE(IsDir(app_data_.Append(L"Kelvane\\Logs")));
  EXPECT_TRUE(IsDir(app_data_.Append(L"Kelvane\\Ovrin\\STemp")));
  EXPECT_EQ(app_data_.Append(L"Kelvane\\Ovrin\\STemp").value(), values["SetupTempPath"]);
  EXPECT_EQ(0u, values.count("HasCreateWindowsTemp"));
}

TEST_F(InitSetupPathsTest, FallsBackToTheTemporaryFolder) {
  // A file where a parent folder of STemp belongs: STemp cannot be made.
  MakeDir(app_data_.Append(L"Kelvane"));
  MakeFile(app_data_.Append(L"Kelvane\\Ovrin"));

  std::map<std::string, std::wstring> values = RunStartUp();
  const FilePath fallback(values["SetupTempPath"]);
  EXPECT_EQ(temp_, fallback.DirName());
  const int number = NumberAfter(fallback, L"ovrin_setup_temp");
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 32767);
  EXPECT_TRUE(IsDir(fallback));
  // The uninstaller's own: asked for at the restart as soon as it is made.
  EXPECT_TRUE(test_support::TakeScheduledDeletion(fallback));
  EXPECT_EQ(L"1", values["HasCreateWindowsTemp"]);
  EXPECT_EQ(1u, values.count("SystemPath"));
}

TEST_F(InitSetupPathsTest, LogsWhenNoTemporaryFolderCanBeMade) {
  MakeDir(app_data_.Append(L"Kelvane"));
  MakeFile(app_data_.Append(L"Kelvane\\Ovrin"));
  temp_ = dir_.Append(L"no such folder");

  std::map<std::string, std::wstring> values = RunStartUp();
  EXPECT_EQ(0u, values.count("SetupTempPath"));
  EXPECT_EQ(0u, values.count("SystemPath"));
  EXPECT_EQ(0u, values.count("HasCreateWindowsTemp"));
  EXPECT_EQ(1u, values.count("LogPath"));

  const std::vector<std::string> lines = test_support::ReadLines(dir_.Append(L"early.log").value());
  ASSERT_EQ(1u, lines.size());
  const std::string text =
      "] \xB4\xB4\xBD\xA8" "windows" "\xB5\xC4\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xCA\xA7\xB0\xDC";
  ASSERT_GE(lines[0].size(), text.size());
  EXPECT_EQ(text, lines[0].substr(lines[0].size() - text.size()));
  EXPECT_NE(std::string::npos, lines[0].find(":ERROR:setup_util.cc("));
}

}  // namespace
}  // namespace setup
