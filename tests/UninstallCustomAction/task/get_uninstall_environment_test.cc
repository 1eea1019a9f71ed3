/*
 * Checks how GetUninstallEnvironment decides, from the product's registry key and from folders on
 * disk, whether a previous install needs uninstalling. Each case builds a fresh temp folder and
 * clears the product key, then writes the Install, version and rversion values. It may also create
 * the install folder, its Uninstall.xml and a backup manifest under
 * SetupTempPath\Uninstall\<name>. The task then runs in a child process, which writes every string
 * key from kReportedKeys that it finds into a result file. The parent compares those keys, and the
 * log messages stripped of their prefix, with what the case expects.
 */
#include "UninstallCustomAction/task/get_uninstall_environment.h"

#include "base/win/windows_include.h"

#include <cwctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_file.h"
#include "tests/support/scoped_product_key.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"

namespace uninstall {
namespace {

using KeyValues = std::map<std::string, std::string>;

// Every string key of the program; the task may write only its own.
constexpr const char* kReportedKeys[] = {
    "NeedUnistall",     "PreviousVersion",      "UninstallReportVersion", "PreviousInstallType",
    "PreviousInstallPath", "CheckResult",       "AppdataPath",            "LogPath",
    "SystemPath",       "DeleteFileTempPath",   "UninstallFrom",          "InstallPath",
};

// Runs the task in a process of its own, so that it starts from an empty setup context
// and its log lines are the only ones in the log file.
// argv: log file, result file, "SetupTempPath".
CHILD_ROLE(get_uninstall_environment) {
  // The exit codes 90, 91 and 92 each mark a different step failing in the child, while the parent
  // requires 0.
  if (argc != 3) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;
  // Only SetupTempPath is seeded, so any other key found afterwards was written by the task
  // itself.
  setup::SetupContext::SetFilePath("SetupTempPath", base::FilePath(argv[2]));

  GetUninstallEnvironment().Run(nullptr);

  std::ofstream result(argv[1], std::ios::binary);
  // Keys are written in table order, one "key=value" per line; a key the context lacks writes
  // nothing, so the parent sees exactly the keys the task set.
  for (const char* key : kReportedKeys) {
    std::string value;
    if (setup::SetupContext::GetString(key, &value)) result << key << '=' << value << '\n';
  }
  // good() is false if any of the writes above failed.
  return result.good() ? 0 : 92;
}

// Creates the parent folders, then an empty file; CREATE_NEW fails when the file already exists,
// and the ScopedFileHandle closes the handle at the end of the statement.
bool MakeFile(const base::FilePath& path) {
  return base::CreateDirectory(path.DirName()) &&
         base::win::ScopedFileHandle(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))
             .is_valid();
}

// What the Install value holds: nothing, a DWORD, an empty string, or text naming a folder that is
// missing, present, present with a trailing backslash, or written in upper case.
enum class Install {
  kAbsent,
  kNotText,
  kEmpty,
  kMissingFolder,
  kFolder,
  kFolderWithBackslash,
  kFolderInUpperCase,
};

// How "SetupTempPath" names the folder that holds the backup copies. The relative forms
// run the task from a current folder where they would reach the folder.
enum class SetupTemp {
  kAbsolute,
  kEmpty,
  kRelative,
};

// Serves both as the version value and as the backup folder name, so a backup under this name
// matches the installed version.
constexpr wchar_t kVersion[] = L"3.1.4.1592";

// One scenario: installed selects between the five keys of a found install and a lone
// NeedUnistall=false, and log lists the expected messages in order.
struct Case {
  const char* name;
  // False writes no value to the product key; every case with it expects kOpenFail.
  bool key;
  Install install;
  bool manifest;                 // "Uninstall.xml" in the install folder
  const wchar_t* backup_folder;  // "SetupTempPath"\Uninstall\<this> holds a manifest
  const wchar_t* version;        // null: no value
  const wchar_t* rversion;       // null: no value
  bool installed;
  std::vector<std::string> log;
  SetupTemp setup_temp = SetupTemp::kAbsolute;
};

// These texts are compared exactly, character for character, with the task's log messages.
constexpr char kOpenFail[] = "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX open fail";
constexpr char kReadFail[] = "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX read fail";
constexpr char kVersionReadFail[] = "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX version read fail";
constexpr char kNoManifest[] = "Uninstall.xml path not exists";
constexpr char kNoBackup[] = "Uninstall.xml backup path not exists";

// One product key serves the whole table; Clear at the start of each case keeps values from
// carrying over.
TEST(GetUninstallEnvironmentTest, DecidesFromRegistryAndFolders) {
  test_support::ScopedProductKey product_key;
  ASSERT_TRUE(product_key.ok());

  using enum Install;
  // Worked case "backup manifest": the install folder has no Uninstall.xml, but
  // STemp\Uninstall\3.1.4.1592\Uninstall.xml matches the version, so the install counts,
  // UninstallReportVersion is 3.1.4.1600 and only kNoManifest is logged.
  const Case cases[] = {
      {"no key", false, kFolder, true, nullptr, kVersion, nullptr, false, {kOpenFail}},
      {"Install missing", true, kAbsent, true, nullptr, kVersion, nullptr, false, {kReadFail}},
      {"Install not text", true, kNotText, true, nullptr, kVersion, nullptr, false, {kReadFail}},
      {"Install empty", true, kEmpty, true, nullptr, kVersion, nullptr, false, {"install path empty"}},
      {"install folder missing", true, kMissingFolder, false, nullptr, kVersion, nullptr, false,
       {"install path not exists"}},
      {"manifest and backup missing", true, kFolder, false, nullptr, kVersion, nullptr, false,
       {kNoManifest, kNoBackup}},
      {"backup under another version", true, kFolder, false, L"9.9.9.9", kVersion, nullptr, false,
       {kNoManifest, kNoBackup}},
      {"backup manifest", true, kFolder, false, kVersion, kVersion, L"3.1.4.1600", true,
       {kNoManifest}},
      // Only an absolute folder holds a backup: the deletion task would refuse the copy.
      {"backup below an empty setup folder", true, kFolder, false, kVersion, kVersion, nullptr,
       false, {kNoManifest, kNoBackup}, SetupTemp::kEmpty},
      {"backup below a relative setup folder", true, kFolder, false, kVersion, kVersion, nullptr,
       false, {kNoManifest, kNoBackup}, SetupTemp::kRelative},
      // The backup search ends silently; the provisional answer is the last one written.
      {"manifest missing, version missing", true, kFolder, false, L"", nullptr, nullptr, false,
       {kNoManifest}},
      {"manifest missing, version empty", true, kFolder, false, L"", L"", nullptr, false,
       {kNoManifest}},
      {"version missing", true, kFolder, true, nullptr, nullptr, nullptr, false,
       {kVersionReadFail}},
      {"version empty", true, kFolder, true, nullptr, L"", L"3.1.4.1600", false, {"version empty"}},
      {"rversion absent", true, kFolder, true, nullptr, kVersion, nullptr, true, {}},
      {"rversion empty", true, kFolder, true, nullptr, kVersion, L"", true, {}},
      {"rversion set", true, kFolder, true, nullptr, kVersion, L"3.1.4.1600", true, {}},
      {"Install with trailing backslash", true, kFolderWithBackslash, true, nullptr, kVersion,
       nullptr, true, {}},
      {"Install in other letter case", true, kFolderInUpperCase, true, nullptr, kVersion, nullptr,
       true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    product_key.Clear();
    // A new temp folder per case; it is removed when the iteration ends.
    test_support::ScopedTempFolder folder(L"ovrin_env");
    ASSERT_TRUE(folder.ok());
    // A folder name with a space and non-ASCII characters exercises the task's path handling and
    // the UTF-8 form of PreviousInstallPath.
    const base::FilePath install_folder = folder.path().Append(L"Ovrin \x6D4B\x8BD5");  // 测试
    const base::FilePath setup_temp = folder.path().Append(L"STemp");
    ASSERT_TRUE(base::CreateDirectory(setup_temp));
    if (c.install != kMissingFolder) {
      ASSERT_TRUE(base::CreateDirectory(install_folder));
    }
    if (c.manifest) {
      ASSERT_TRUE(MakeFile(install_folder.Append(L"Uninstall.xml")));
    }
    if (c.backup_folder) {
      ASSERT_TRUE(MakeFile(
          setup_temp.Append(L"Uninstall").Append(c.backup_folder).Append(L"Uninstall.xml")));
    }

    // Stays empty for kAbsent and kNotText; those cases never expect PreviousInstallPath.
    std::wstring install_value;
    switch (c.install) {
      case kAbsent:
      case kNotText:
        break;
      case kEmpty:
        install_value = L"";
        break;
      case kMissingFolder:
      case kFolder:
        install_value = install_folder.value();
        break;
      case kFolderWithBackslash:
        // The expected PreviousInstallPath keeps the backslash, since it is built from
        // install_value.
        install_value = install_folder.value() + L"\\";
        break;
      case kFolderInUpperCase:
        install_value = install_folder.value();
        // The folder is still found on the case-insensitive file system, and the expected path is
        // the upper-cased text as stored.
        for (wchar_t& ch : install_value) ch = std::towupper(ch);
        break;
    }
    if (c.key) {
      // Written whenever the key is wanted, so the key exists even when Install is absent: the
      // open succeeds and the read fails.
      ASSERT_EQ(ERROR_SUCCESS, product_key.SetText(L"Other", L"x"));
      if (c.install == kNotText) {
        // A DWORD Install gives the same read-failure message as a missing one.
        ASSERT_EQ(ERROR_SUCCESS, product_key.SetDword(L"Install", 1));
      } else if (c.install != kAbsent) {
        ASSERT_EQ(ERROR_SUCCESS, product_key.SetText(L"Install", install_value));
      }
      if (c.version) {
        ASSERT_EQ(ERROR_SUCCESS, product_key.SetText(L"version", c.version));
      }
      if (c.rversion) {
        ASSERT_EQ(ERROR_SUCCESS, product_key.SetText(L"rversion", c.rversion));
      }
    }

    // Worked forms: kRelative passes "STemp" with the temp folder as current folder, and kEmpty
    // passes "" from STemp itself. Either way, "STemp\Uninstall\3.1.4.1592\Uninstall.xml" or
    // "Uninstall\3.1.4.1592\Uninstall.xml" would reach the planted backup, yet both cases expect
    // kNoBackup.
    std::wstring setup_temp_value = setup_temp.value();
    base::FilePath current_folder = folder.path();
    if (c.setup_temp == SetupTemp::kEmpty) {
      setup_temp_value.clear();
      current_folder = setup_temp;
    } else if (c.setup_temp == SetupTemp::kRelative) {
      setup_temp_value = setup_temp.BaseName().value();
    }

    const base::FilePath log_file = folder.path().Append(L"task.log");
    const base::FilePath result_file = folder.path().Append(L"result.txt");
    // The last argument is the child's current folder, which the relative SetupTemp forms depend
    // on.
    ASSERT_EQ(0u, test_support::RunChildRole("get_uninstall_environment",
                                             {log_file.value(), result_file.value(),
                                              setup_temp_value},
                                             test_support::kChildWaitMs,
                                             current_folder.value().c_str()));

    KeyValues expected_keys;
    // UninstallReportVersion falls back to version only when rversion is null: absent gives
    // 3.1.4.1592, 3.1.4.1600 gives 3.1.4.1600, and an empty rversion gives "".
    if (c.installed) {
      expected_keys = {
          {"PreviousVersion", base::WideToUTF8(c.version)},
          {"UninstallReportVersion", base::WideToUTF8(c.rversion ? c.rversion : c.version)},
          {"PreviousInstallType", "NewSetup"},
          {"PreviousInstallPath", base::WideToUTF8(install_value)},
          {"NeedUnistall", "true"},
      };
    } else {
      // Any other key the task writes, for example LogPath, makes the maps differ.
      expected_keys = {{"NeedUnistall", "false"}};
    }
    KeyValues written;
    for (const std::string& line : test_support::ReadLines(result_file.value())) {
      const size_t equals = line.find('=');
      // Each line is split at its first '=', so a value may itself contain '='.
      ASSERT_NE(std::string::npos, equals) << line;
      written[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(expected_keys, written);

    std::vector<std::string> log;
    for (const std::string& line : test_support::ReadLines(log_file.value())) {
      // Every line must be INFO; the text after the first "] " is kept, so "[INFO:...] install
      // path empty" becomes "install path empty", and a line without "] " is kept whole.
      EXPECT_TRUE(line.starts_with("[INFO:")) << line;
      const size_t end = line.find("] ");
      log.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    // Order and count both matter; for the installed cases an empty list means the task logged
    // nothing.
    EXPECT_EQ(c.log, log);
  }
}

}  // namespace
}  // namespace uninstall
