#include "UninstallCustomAction/task/uninstall_dazeri.h"

#include "base/win/windows_include.h"

#include <objbase.h>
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
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/product_registry.h"

namespace uninstall {
namespace {

constexpr uint16_t kDazeRiGraph = 4301;
constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\OvrinDazeRI.Downloader.1";

// Runs the graph that holds only UninstallDazeRi, with a log of its own.
// argv: log file.
CHILD_ROLE(run_dazeri_graph) {
  if (argc != 1) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;
  static const task::TaskClassEntry kClasses[] = {
      {&task::NewTask<UninstallDazeRi>, "UninstallDazeRi"}, {&task::NewTask<TaskExit>, "TaskExit"}};
  test_support::RegisterTaskClasses(kClasses);
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kDazeRiGraph)
             ? 0
             : 1;
}

// The machine-wide registration of the download component's ProgID, under a class id of
// its own; both are gone again at the end. The ProgID's name is fixed, and no other test
// uses it.
class ScopedDazeRiRegistration {
 public:
  ScopedDazeRiRegistration() {
    test_support::DeleteTree(HKEY_LOCAL_MACHINE, kProgIdKey);
    GUID guid;
    wchar_t text[40] = {};
    // StringFromGUID2 returns the characters written including the terminator; 0 on failure.
    if (SUCCEEDED(::CoCreateGuid(&guid)) && ::StringFromGUID2(guid, text, 40) > 0) clsid_ = text;
  }
  ~ScopedDazeRiRegistration() {
    test_support::DeleteTree(HKEY_LOCAL_MACHINE, kProgIdKey);
    if (!clsid_.empty()) test_support::DeleteTree(HKEY_LOCAL_MACHINE, ClassKey().c_str());
  }
  ScopedDazeRiRegistration(const ScopedDazeRiRegistration&) = delete;
  ScopedDazeRiRegistration& operator=(const ScopedDazeRiRegistration&) = delete;

  bool ok() const { return !clsid_.empty(); }

  // The ProgID's class id, as text.
  LONG SetClassId(const std::wstring& text) {
    return SetDefault(kProgIdKey + std::wstring(L"\\CLSID"), text, true);
  }
  // The LocalServer32 value of the class, with or without its terminator.
  LONG SetServer(const std::wstring& text, bool terminated = true) {
    return SetDefault(ClassKey() + L"\\LocalServer32", text, terminated);
  }
  // Both at once: the usual registration.
  LONG Register(const std::wstring& server) {
    const LONG result = SetClassId(clsid_);
    return result != ERROR_SUCCESS ? result : SetServer(server);
  }

  const std::wstring& clsid() const { return clsid_; }

 private:
  std::wstring ClassKey() const { return L"Software\\Classes\\CLSID\\" + clsid_; }

  static LONG SetDefault(const std::wstring& key_path, const std::wstring& text, bool terminated) {
    base::win::RegistryKey key;
    LONG result = key.Create(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_SET_VALUE, nullptr);
    if (result != ERROR_SUCCESS) return result;
    // The registry takes a NUL right after the data as the terminator and stores it too,
    // so an unterminated value is followed by something else.
    const std::wstring data = terminated ? text : text + L"X";
    const DWORD bytes = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Handle(), nullptr, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  }

  std::wstring clsid_;
};

TEST(GetDazeRiServerPathTest, ReadsTheMachineRegistration) {
  const std::wstring program = L"C:\\Program Files\\Daze Ri\\dazeri.exe";
  const std::wstring buffer_full(MAX_PATH, L'd');
  enum class Registration { kNone, kClassIdOnly, kNotAClassId, kFull };
  const struct {
    const char* name;
    Registration registration;
    std::wstring server;
    bool terminated;
    std::wstring path;
  } cases[] = {
      {"plain path", Registration::kFull, program, true, program},
      {"quoted path", Registration::kFull, L"\"" + program + L"\"", true, program},
      {"quotes doubled at both ends", Registration::kFull, L"\"\"" + program + L"\"\"", true,
       program},
      // Arguments stay; the caller then finds no such file.
      {"quoted path and arguments", Registration::kFull, L"\"" + program + L"\" /Embedding", true,
       program + L"\" /Embedding"},
      {"only quotes", Registration::kFull, L"\"\"", true, L""},
      {"ProgID not registered", Registration::kNone, program, true, L""},
      {"class without LocalServer32", Registration::kClassIdOnly, program, true, L""},
      {"ProgID's class id is no class id", Registration::kNotAClassId, program, true, L""},
      // Read as stored, and not one unit further.
      {"stored without terminator", Registration::kFull, program, false, program},
      {"stored without terminator, filling the buffer", Registration::kFull, buffer_full, false,
       buffer_full},
      {"longer than the buffer", Registration::kFull, buffer_full, true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedDazeRiRegistration registration;
    ASSERT_TRUE(registration.ok());
    switch (c.registration) {
      case Registration::kNone:
        break;
      case Registration::kClassIdOnly:
        ASSERT_EQ(ERROR_SUCCESS, registration.SetClassId(registration.clsid()));
        break;
      case Registration::kNotAClassId:
        ASSERT_EQ(ERROR_SUCCESS, registration.SetClassId(L"OvrinDazeRI.Downloader"));
        ASSERT_EQ(ERROR_SUCCESS, registration.SetServer(c.server, c.terminated));
        break;
      case Registration::kFull:
        ASSERT_EQ(ERROR_SUCCESS, registration.SetClassId(registration.clsid()));
        ASSERT_EQ(ERROR_SUCCESS, registration.SetServer(c.server, c.terminated));
        break;
    }
    EXPECT_EQ(c.path, GetDazeRiServerPath());
  }
}

constexpr char kStart[] = "INFO run task name DazeRi start";
constexpr char kEnd[] = "INFO run task name DazeRi end";
constexpr char kMissing[] = "WARNING dazeri.exe not exist.";

TEST(UninstallDazeRiTest, StartsTheRegisteredDownloaderWithoutWaiting) {
  enum class Value { kNone, kQuotedPath, kPathAndArguments, kMissingFile };
  const struct {
    const char* name;
    Value value;
    bool started;
  } cases[] = {
      {"quoted path", Value::kQuotedPath, true},
      {"path followed by arguments", Value::kPathAndArguments, false},
      {"not registered", Value::kNone, false},
      {"registered program missing", Value::kMissingFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempFolder folder(L"dazeri");
    ASSERT_TRUE(folder.ok());
    ScopedDazeRiRegistration registration;
    ASSERT_TRUE(registration.ok());
    const base::FilePath program_folder = folder.path().Append(L"Daze Ri");
    ASSERT_TRUE(base::CreateDirectory(program_folder));
    const base::FilePath program = program_folder.Append(L"dazeri.exe");
    // Declared after the folder, so it is ended before the folder is removed.
    test_support::CompanionStandIn stand_in;
    if (c.value != Value::kMissingFile) {
      ASSERT_TRUE(stand_in.Place(program));
    }
    switch (c.value) {
      case Value::kNone:
        break;
      case Value::kQuotedPath:
      case Value::kMissingFile:
        ASSERT_EQ(ERROR_SUCCESS, registration.Register(L"\"" + program.value() + L"\""));
        break;
      case Value::kPathAndArguments:
        ASSERT_EQ(ERROR_SUCCESS,
                  registration.Register(L"\"" + program.value() + L"\" /Embedding"));
        break;
    }

    const base::FilePath log = folder.path().Append(L"task.log");
    ASSERT_EQ(0u, test_support::RunChildRole("run_dazeri_graph", {log.value()},
                                             test_support::kChildWaitMs,
                                             folder.path().value().c_str()));

    std::vector<std::string> task_lines;
    for (const std::string& text : test_support::ReadLogTexts(log.value())) {
      if (text == kStart || text == kEnd || !text.starts_with("INFO ")) task_lines.push_back(text);
    }
    if (c.started) {
      EXPECT_EQ((std::vector<std::string>{kStart, kEnd}), task_lines);
      ASSERT_TRUE(stand_in.WaitForStart());
      EXPECT_EQ(std::vector<std::string>{"/PrepareUninstall"}, stand_in.arguments());
      // The graph has ended, so the task did not wait for the downloader.
      EXPECT_TRUE(stand_in.Running());
    } else {
      EXPECT_EQ((std::vector<std::string>{kStart, kMissing, kEnd}), task_lines);
      // A started stand-in would have reported by now.
      ::Sleep(1000);
      EXPECT_FALSE(stand_in.Started());
    }
  }
}

}  // namespace
}  // namespace uninstall
