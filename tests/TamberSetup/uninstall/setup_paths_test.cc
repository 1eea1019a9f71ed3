#include "TamberSetup/uninstall/setup_paths.h"

#include "base/win/windows_include.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scratch_volumes.h"
#include "tests/support/text_file.h"

namespace setup {
namespace {

using base::FilePath;

using test_support::NumberAfter;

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

class InitSetupPathsTest : public test_support::ScratchVolumesTest {
 protected:
  void SetUp() override {
    ScratchVolumesTest::SetUp();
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
    EXPECT_NE(std::string::npos, line.find(":INFO:setup_paths_test.cc("));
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
  EXPECT_TRUE(NumberAfter(fallback, L"ovrin_setup_temp").has_value()) << fallback.value();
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
  EXPECT_NE(std::string::npos, lines[0].find(":ERROR:setup_paths.cc("));
}

}  // namespace
}  // namespace setup
