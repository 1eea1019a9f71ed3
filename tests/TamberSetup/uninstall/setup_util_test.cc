/*
 * Tests how the uninstaller names the places it moves files aside to, and how it sets up its
 * folders and log at start-up, using scratch folders on two volumes. GetRemoveFileTempName builds
 * a "~stem_N.ext" name in a temporary folder on the source's root, or beside the source otherwise.
 * GetRemoveFileTempDir names, without creating, a numbered folder for such moves. Start-up runs in
 * a child process through the init_setup role, which writes the SetupContext values it finds as
 * key=value lines. The parent reads that file back into a map, so a key missing from the map means
 * start-up stored no value for it.
 */
#include "TamberSetup/uninstall/setup_util.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_working_folder_base.h"
#include "tests/support/scratch_volumes.h"
#include "tests/support/text_file.h"

namespace setup {
namespace {

using base::FilePath;

// dir_, other_volume_dir_, MakeFile, MakeDir, IsDir and FindPathExists all come from
// ScratchVolumesTest.
class SetupUtilTest : public test_support::ScratchVolumesTest {};

using test_support::NumberAfter;
using test_support::ScopedWorkingFolderBase;

TEST_F(SetupUtilTest, RemoveFileTempNameInTheTemporaryFolder) {
  const FilePath source = MakeFile(MakeDir(dir_.Append(L"P")).Append(L"a.dll"));
  const FilePath temp = MakeDir(dir_.Append(L"T\\ovrin_setup_5"));

  FilePath des;
  bool is_dir = true;
  // No "~a_N.dll" exists in temp yet, so the number is 1, placed between the stem "a" and the
  // extension ".dll".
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
  // made carries over from one run to the next, so each pass only adds the missing files: for run
  // 5, files 1 to 5 exist and ~a_6.dll is expected.
  for (int run : {3, 4, 5, 7, 8, 9, 16, 17}) {
    SCOPED_TRACE(run);
    for (; made < run; ++made) MakeFile(runs.Append(L"~a_" + std::to_wstring(made + 1) + L".dll"));
    ASSERT_TRUE(GetRemoveFileTempName(source, runs, &des, &is_dir));
    EXPECT_EQ(runs.Append(L"~a_" + std::to_wstring(run + 1) + L".dll"), des);
  }

  // A folder keeps its whole name, dots included.
  const FilePath folder = MakeDir(dir_.Append(L"P\\Data.v2"));
  // A folder gets is_dir set to true, and its name is not split at the dot.
  ASSERT_TRUE(GetRemoveFileTempName(folder, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~Data.v2_1"), des);
  EXPECT_TRUE(is_dir);

  const FilePath archive = MakeFile(dir_.Append(L"P\\b.tar.gz"));
  // The split is at the first dot, so "b.tar.gz" gives stem "b". Its count starts at 1 even though
  // ~a_ files sit in the same folder.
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
  // The source gets a lower-case drive letter and the temporary folder an upper-case one; this
  // pair is expected to land beside the source, like the other cases.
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
    // This comparison ignores case because in the drive-letter case des keeps the source's
    // lower-case letter, while beside keeps the original one.
    EXPECT_TRUE(_wcsicmp(beside.value().c_str(), des.value().c_str()) == 0) << des.value();
  }
}

TEST_F(SetupUtilTest, RemoveFileTempNameOfAMissingSource) {
  FilePath des(L"unchanged");
  bool is_dir = true;
  // A source that does not exist yields false, and both outputs keep the values they held before
  // the call.
  EXPECT_FALSE(GetRemoveFileTempName(dir_.Append(L"missing.dll"), dir_, &des, &is_dir));
  EXPECT_EQ(L"unchanged", des.value());
  EXPECT_TRUE(is_dir);
}

TEST_F(SetupUtilTest, RemoveFileTempDirPrefersTheWorkingFoldersOnTheSameRoot) {
  const FilePath temp = MakeDir(dir_.Append(L"windows temp"));
  // With the working folders based at temp, a path on C: is expected to get its folder directly
  // below temp, as the checks after the call show.
  ScopedWorkingFolderBase working(temp);
  // The call below names a path on C:, so temp must be on C: for the same-root case to apply.
  ASSERT_EQ(L'C', towupper(temp.value()[0]));

  // Path equality: a lower-case drive letter names the same root.
  FilePath folder;
  ASSERT_TRUE(GetRemoveFileTempDir(FilePath(L"c:\\Program Files\\Ovrin"), &folder));
  EXPECT_EQ(temp, folder.DirName());
  // The number taken from the folder name must lie in the range 0 to 32766.
  const int number = NumberAfter(folder, L"ovrin_setup_");
  EXPECT_GE(number, 0);
  EXPECT_LT(number, 32767);
  EXPECT_FALSE(FindPathExists(folder));  // named, not created

  // Another volume: its root, where no user may rename what an administrator made, as a
  // user may in any folder of the user's own; a volume without access lists gets nothing.
  wchar_t root[MAX_PATH] = {};
  // The first three characters of the path, such as "D:\", form the volume root; the zero-filled
  // array ends the string.
  other_volume_dir_.value().copy(root, 3);
  DWORD flags = 0;
  ASSERT_TRUE(::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  // Whether a folder is named on the other volume depends on the volume keeping access lists.
  if (flags & FILE_PERSISTENT_ACLS) {
    ASSERT_TRUE(GetRemoveFileTempDir(other_volume_dir_, &folder));
    EXPECT_EQ(FilePath(root), folder.DirName());
    EXPECT_GE(NumberAfter(folder, L"ovrin_setup_"), 0);
  } else {
    EXPECT_FALSE(GetRemoveFileTempDir(other_volume_dir_, &folder));
  }

  FilePath unchanged(L"unchanged");
  // A relative path and a path of more than 300 characters are both refused, and the output is
  // left untouched.
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"relative\\path"), &unchanged));
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"C:\\" + std::wstring(300, L'p')), &unchanged));
  EXPECT_EQ(L"unchanged", unchanged.value());
}

// Start-up in a child process, where it may change process-wide state freely.
// argv: application-data folder, temporary folder, early log file, result file.
CHILD_ROLE(init_setup) {
  // The exit codes 90 and 91 tell a wrong argument count and a failed early log apart from a full
  // run, which returns 0.
  if (argc != 4) return 90;
  ::SetEnvironmentVariableW(L"TMP", argv[1]);
  // TMP and DIR_WINDOWS_TEMP both point at argv[1], so the fallback folder is made under the
  // test's own temp_.
  base::PathService::Override(base::DIR_WINDOWS_TEMP, FilePath(argv[1]));
  // Whatever is logged before the uninstall log is open lands here, not beside the exe.
  if (!logging::InitLogFile(argv[2], false)) return 91;
  base::PathService::Override(base::DIR_APP_DATA, FilePath(argv[0]));

  // Paths are set up first and logging second; the parent then finds this line in the Logs folder
  // below the app-data folder.
  InitSetupPaths();
  InitSetupLogging();
  LOG_LINE(INFO) << "init_setup child ran";

  // Only keys that SetupContext holds are written, so a value that was never stored shows up as a
  // missing map key.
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
    // Each test gets its own app-data and temp folders below dir_, and tests may reassign temp_
    // before calling RunStartUp.
    app_data_ = MakeDir(dir_.Append(L"AppData\\Roaming"));
    temp_ = MakeDir(dir_.Append(L"tmp"));
  }

  // Runs start-up in a child and gives the values it stored.
  std::map<std::string, std::wstring> RunStartUp() {
    std::map<std::string, std::wstring> values;
    const FilePath result = dir_.Append(L"result.txt");
    // The four arguments must follow the order that init_setup reads from argv.
    EXPECT_EQ(0u, test_support::RunChildRole("init_setup", {app_data_.value(), temp_.value(),
                                                           dir_.Append(L"early.log").value(),
                                                           result.value()}));

    for (const std::string& line : test_support::ReadLines(result.value())) {
      // The key is the text before the first '=' and the value is the rest, converted from UTF-8
      // back to wide text.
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

  // The second run finds the folders already there and must store the same values.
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
  // Two lines, one from each run, show that the second run appends to the log rather than
  // replacing it.
  ASSERT_EQ(2u, lines.size());
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::string::npos, line.find(":INFO:setup_util_test.cc("));
    EXPECT_NE(std::string::npos, line.find(")] init_setup child ran"));
    int fields = 0;
    // The colons before ":INFO:" are counted; the prefix "[pid:tid:MMDD/hhmmss:tick" holds exactly
    // three.
    for (size_t i = 0; i < line.find(":INFO:"); ++i) fields += line[i] == ':';
    EXPECT_EQ(3, fields);  // "[pid:tid:MMDD/hhmmss:tick"
  }
}

TEST_F(InitSetupPathsTest, ReplacesFilesWhereTheFoldersBelong) {
  MakeDir(app_data_.Append(L"Kelvane\\Ovrin"));
  MakeFile(app_data_.Append(L"Kelvane\\Logs"));
  MakeFile(app_data_.Append(L"Kelvane\\Ovrin\\STemp"));

  // The files standing where Logs and STemp belong end up as folders, and STemp is used without
  // falling back to temp_.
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
  // The fallback is a folder below temp_ whose name carries "ovrin_setup_temp" followed by a
  // number in the range 0 to 32766.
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
  // temp_ now names a folder that is never created, so the fallback to the temporary folder fails
  // as well.
  temp_ = dir_.Append(L"no such folder");

  std::map<std::string, std::wstring> values = RunStartUp();
  // Without a working folder, SetupTempPath, SystemPath and the flag are all left unstored, while
  // LogPath is still stored.
  EXPECT_EQ(0u, values.count("SetupTempPath"));
  EXPECT_EQ(0u, values.count("SystemPath"));
  EXPECT_EQ(0u, values.count("HasCreateWindowsTemp"));
  EXPECT_EQ(1u, values.count("LogPath"));

  const std::vector<std::string> lines = test_support::ReadLines(dir_.Append(L"early.log").value());
  // The failure is logged before the uninstall log is open, so it appears as the only line of the
  // early log. The check compares the end of that line with the expected bytes and looks for the
  // tag of the source file that logged it.
  ASSERT_EQ(1u, lines.size());
  const std::string text =
      "] \xB4\xB4\xBD\xA8" "windows" "\xB5\xC4\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xCA\xA7\xB0\xDC";
  ASSERT_GE(lines[0].size(), text.size());
  EXPECT_EQ(text, lines[0].substr(lines[0].size() - text.size()));
  EXPECT_NE(std::string::npos, lines[0].find(":ERROR:setup_util.cc("));
}

}  // namespace
}  // namespace setup
