#include "UninstallCustomAction/task/uninstall_tarvo.h"

#include "base/win/windows_include.h"

#include <shlwapi.h>

#include <string>
#include <vector>

#include "TamberSetup/task_exit.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/registry.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_file.h"
#include "tests/support/companion_stand_in.h"
#include "tests/support/graph_run.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_temp_folder.h"

namespace uninstall {
namespace {

// The graph resource the child runs from its own executable.
constexpr uint16_t kTarvoGraph = 4302;
constexpr wchar_t kAppPathsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tarvo.exe";

// Runs the graph that holds only UninstallTarvo, with a log of its own.
// argv: log file.
CHILD_ROLE(run_tarvo_graph) {
  // Exit codes 90 and 91 differ from the graph's 0 or 1, so a setup failure in the child shows as
  // its own value.
  if (argc != 1) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;
  static const task::TaskClassEntry kClasses[] = {
      {&task::NewTask<UninstallTarvo>, "UninstallTarvo"}, {&task::NewTask<TaskExit>, "TaskExit"}};
  test_support::RegisterTaskClasses(kClasses);
  // GetModuleHandleW(nullptr) is the running executable, whose resources hold the graph.
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kTarvoGraph)
             ? 0
             : 1;
}

// The sibling product's App Paths key: absent at the start, removed at the end. Its name
// is fixed, and no other test uses it.
class ScopedAppPathsKey {
 public:
  // Deleting first also clears a key left by an earlier interrupted run; SHDeleteKeyW removes
  // subkeys too, and its failure on an absent key is ignored.
  ScopedAppPathsKey() { ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kAppPathsKey); }
  ~ScopedAppPathsKey() { ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kAppPathsKey); }
  ScopedAppPathsKey(const ScopedAppPathsKey&) = delete;
  ScopedAppPathsKey& operator=(const ScopedAppPathsKey&) = delete;

  // Create opens or creates the key, so values can be added whether or not the key exists yet; a
  // Create failure is returned before any write.
  LONG Set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    base::win::RegistryKey key;
    const LONG result = key.Create(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_SET_VALUE, nullptr);
    if (result != ERROR_SUCCESS) return result;
    return ::RegSetValueExW(key.Handle(), name, 0, type, static_cast<const BYTE*>(data), bytes);
  }
  LONG SetText(const wchar_t* name, DWORD type, const std::wstring& text) {
    // The size counts the terminating NUL in bytes: "Tarvo" gives (5 + 1) * 2 = 12.
    return Set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
};

constexpr char kStart[] = "INFO run task name Tarvo start";
constexpr char kEnd[] = "INFO run task name Tarvo end";
constexpr char kMissing[] = "WARNING uninst.exe not exist.";
// kExpandable stores %OVRIN_TEST_TARVO_HOME%\Tarvo 2 as REG_EXPAND_SZ; with the variable set to
// the temp folder, it expands to the named folder.
constexpr wchar_t kVariable[] = L"OVRIN_TEST_TARVO_HOME";

TEST(UninstallTarvoTest, StartsTheSiblingUninstallerWithoutWaiting) {
  // kNoValue writes only a Path value, so the key exists without TarvoPath.
  enum class Value { kNoKey, kNoValue, kNotText, kText, kExpandable, kEmpty, kRelative };
  // Where an uninstaller lies: the folder the value names, the current folder of the
  // process, and a folder below it that a relative value names.
  enum class Started { kNone, kNamedFolder };
  const struct {
    const char* name;
    Value value;
    const wchar_t* suffix;  // appended to the named folder in the value
    bool uninstaller_in_named_folder;
    Started started;
    // Set for the empty and relative values and for a named folder lacking uninst.exe; kNoKey,
    // kNoValue and kNotText start nothing and warn nothing.
    bool warned;
  } cases[] = {
      {"folder as text", Value::kText, L"", true, Started::kNamedFolder, false},
      {"folder with trailing backslash", Value::kText, L"\\", true, Started::kNamedFolder, false},
      {"folder through an environment variable", Value::kExpandable, L"", true,
       Started::kNamedFolder, false},
      {"no uninstaller in the folder", Value::kText, L"", false, Started::kNone, true},
      {"no App Paths key", Value::kNoKey, L"", true, Started::kNone, false},
      {"no TarvoPath", Value::kNoValue, L"", true, Started::kNone, false},
      {"TarvoPath not text", Value::kNotText, L"", true, Started::kNone, false},
      // Neither may reach an uninstaller beside the running process.
      {"empty TarvoPath", Value::kEmpty, L"", true, Started::kNone, true},
      {"relative TarvoPath", Value::kRelative, L"", true, Started::kNone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempFolder folder(L"tarvo");
    ASSERT_TRUE(folder.ok());
    ScopedAppPathsKey key;
    const base::FilePath named = folder.path().Append(L"Tarvo 2");
    const base::FilePath current = folder.path().Append(L"current");
    const base::FilePath below_current = current.Append(L"Tarvo");
    ASSERT_TRUE(base::CreateDirectory(named));
    ASSERT_TRUE(base::CreateDirectory(below_current));
    // Set in the test process before the child is started.
    test_support::ScopedEnvironment variable(kVariable, folder.path().value());

    // Declared after the folder, so they are ended before the folder is removed.
    test_support::CompanionStandIn in_named, in_current, in_below_current;
    if (c.uninstaller_in_named_folder) {
      ASSERT_TRUE(in_named.Place(named.Append(L"uninst.exe")));
    }
    ASSERT_TRUE(in_current.Place(current.Append(L"uninst.exe")));
    ASSERT_TRUE(in_below_current.Place(below_current.Append(L"uninst.exe")));

    // Passed by address, so it must outlive the Set call; it gives 4 bytes of REG_DWORD.
    const DWORD number = 1;
    switch (c.value) {
      case Value::kNoKey:
        break;
      case Value::kNoValue:
        ASSERT_EQ(ERROR_SUCCESS, key.SetText(L"Path", REG_SZ, named.value()));
        break;
      case Value::kNotText:
        ASSERT_EQ(ERROR_SUCCESS, key.Set(L"TarvoPath", REG_DWORD, &number, sizeof(number)));
        break;
      case Value::kText:
        ASSERT_EQ(ERROR_SUCCESS, key.SetText(L"TarvoPath", REG_SZ, named.value() + c.suffix));
        break;
      case Value::kExpandable:
        ASSERT_EQ(ERROR_SUCCESS,
                  key.SetText(L"TarvoPath", REG_EXPAND_SZ,
                              L"%" + std::wstring(kVariable) + L"%\\" + named.BaseName().value()));
        break;
      case Value::kEmpty:
        ASSERT_EQ(ERROR_SUCCESS, key.SetText(L"TarvoPath", REG_SZ, L""));
        break;
      case Value::kRelative:
        ASSERT_EQ(ERROR_SUCCESS, key.SetText(L"TarvoPath", REG_SZ, L"Tarvo"));
        break;
    }

    const base::FilePath log = folder.path().Append(L"task.log");
    ASSERT_EQ(0u, test_support::RunChildRole("run_tarvo_graph", {log.value()},
                                             test_support::kChildWaitMs,
                                             current.value().c_str()));

    std::vector<std::string> task_lines;
    for (const std::string& text : test_support::ReadLogTexts(log.value())) {
      // Keeps the task's start and end lines plus any non-INFO line, such as the WARNING, and
      // drops other INFO lines from the graph runner.
      if (text == kStart || text == kEnd || !text.starts_with("INFO ")) task_lines.push_back(text);
    }
    const std::vector<std::string> expected_lines =
        c.warned ? std::vector<std::string>{kStart, kMissing, kEnd}
                 : std::vector<std::string>{kStart, kEnd};
    EXPECT_EQ(expected_lines, task_lines);

    if (c.started == Started::kNamedFolder) {
      ASSERT_TRUE(in_named.WaitForStart());
      // "/S" must be the only argument.
      EXPECT_EQ(std::vector<std::string>{"/S"}, in_named.arguments());
      // The graph has ended, so the task did not wait for the uninstaller.
      EXPECT_TRUE(in_named.Running());
    } else {
      // A started stand-in would have reported by now.
      ::Sleep(1000);
      EXPECT_FALSE(in_named.Started());
    }
    // Checked in every case, including those where the named folder's uninstaller started.
    EXPECT_FALSE(in_current.Started());
    EXPECT_FALSE(in_below_current.Started());
  }
}

}  // namespace
}  // namespace uninstall
