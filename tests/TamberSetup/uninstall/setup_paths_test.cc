#include "TamberSetup/uninstall/setup_paths.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
#include "tests/support/unix_link.h"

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

// Every file below a folder with its content, and every folder, without following links.
std::vector<std::string> TreeState(const FilePath& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.value())) {
    std::string line = entry.path().lexically_relative(folder.value()).string();
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What a user's program puts where the log or the setup temporary folder belongs, a link
// to a folder holding the same names or a file, is refused and left as it is: nothing is
// written or deleted through it, and the run goes on, without its file log or with a
// working folder of the system's.
TEST_F(InitSetupPathsTest, KeepsWhatStandsWhereTheFoldersBelong) {
  enum class Standing { kFile, kLink, kHardLink };
  struct Case {
    const char* name;
    const wchar_t* place;  // below the application-data folder
    Standing standing;
    bool log_written;
    bool setup_temp_made;
  };
  const Case cases[] = {
      {"a file where the log folder belongs", L"Kelvane\\Logs", Standing::kFile, false, true},
      {"a file where the setup folder belongs", L"Kelvane\\Ovrin\\STemp", Standing::kFile, true,
       false},
      {"a link where the log folder belongs", L"Kelvane\\Logs", Standing::kLink, false, true},
      {"a link where the setup folder belongs", L"Kelvane\\Ovrin\\STemp", Standing::kLink, true,
       false},
      {"a link above both", L"Kelvane", Standing::kLink, false, false},
      {"the log hard-linked to another file", L"Kelvane\\Logs\\ovrin_uninstall.log",
       Standing::kHardLink, false, true},
  };
  const FilePath canary = dir_.Append(L"canary");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(app_data_.Append(L"Kelvane").value());
    std::filesystem::remove_all(canary.value());
    // The canary holds what the place would: both folders, each with a file of its own.
    for (const wchar_t* file : {L"Logs\\ovrin_uninstall.log", L"Ovrin\\STemp\\kept.dat"}) {
      const FilePath path = canary.Append(L"Kelvane").Append(file);
      MakeDir(path.DirName());
      std::ofstream(std::filesystem::path(path.value()), std::ios::binary) << "canary bytes\n";
    }
    const FilePath place = app_data_.Append(c.place);
    MakeDir(place.DirName());
    std::unique_ptr<test_support::ScopedUnixLink> link;
    switch (c.standing) {
      case Standing::kFile:
        std::ofstream(std::filesystem::path(place.value()), std::ios::binary) << "in the way\n";
        break;
      case Standing::kLink:
        link = std::make_unique<test_support::ScopedUnixLink>(place, canary.Append(c.place));
        if (!link->ok()) GTEST_SKIP() << "no Linux side to make a link from";
        break;
      case Standing::kHardLink:
        // FALSE on failure.
        ASSERT_TRUE(::CreateHardLinkW(place.value().c_str(),
                                      canary.Append(c.place).value().c_str(), nullptr));
        break;
    }
    const std::vector<std::string> canary_before = TreeState(canary);
    const std::string place_before =
        c.standing == Standing::kLink ? "" : test_support::ReadWholeFile(place.value());

    std::map<std::string, std::wstring> values = RunStartUp();
    EXPECT_EQ(canary_before, TreeState(canary));
    if (c.standing != Standing::kLink) {
      EXPECT_EQ(place_before, test_support::ReadWholeFile(place.value()));
    }
    // Read where the log belongs, through whatever stands there.
    const FilePath log = app_data_.Append(L"Kelvane\\Logs\\ovrin_uninstall.log");
    EXPECT_EQ(c.log_written, test_support::ReadWholeFile(log.value()).find("init_setup child ran") !=
                                 std::string::npos);
    EXPECT_EQ(app_data_.Append(L"Kelvane\\Logs").value(), values["LogPath"]);
    EXPECT_EQ(1u, values.count("SystemPath"));
    const FilePath setup_temp(values["SetupTempPath"]);
    if (c.setup_temp_made) {
      EXPECT_EQ(app_data_.Append(L"Kelvane\\Ovrin\\STemp"), setup_temp);
      EXPECT_TRUE(IsDir(setup_temp));
      EXPECT_EQ(0u, values.count("HasCreateWindowsTemp"));
    } else {
      EXPECT_EQ(temp_, setup_temp.DirName());
      EXPECT_TRUE(test_support::TakeScheduledDeletion(setup_temp));
      EXPECT_EQ(L"1", values["HasCreateWindowsTemp"]);
    }
    link.reset();
  }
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
