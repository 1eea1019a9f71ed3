#include "TamberSetup/pre_install/kill_kelvane_process.h"

#include "base/win/windows_include.h"

#include <psapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/uninstall_task_classes.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"
#include "tests/support/graph_run.h"
#include "tests/support/scoped_temp_folder.h"

namespace pre_install {
namespace {

constexpr uint16_t kKillGraph = 4201;

// The uninstaller's task classes run a graph of this executable that holds only the
// termination; argv[0] is the stored install path.
CHILD_ROLE(run_kill_graph) {
  if (argc < 1) return 90;
  base::AtExitManager at_exit;
  uninstall::RegisterUninstallTaskClasses();
  setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(argv[0]));
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kKillGraph) ? 0 : 1;
}

bool RunKillGraph(const std::wstring& install_path) {
  std::wstring command = test_support::ChildRoleCommandLine("run_kill_graph") + L" \"" + install_path + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  base::win::ScopedHandle process(info.hProcess);
  base::win::ScopedHandle thread(info.hThread);
  if (::WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    return false;
  }
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process.get(), &exit_code);
  return exit_code == 0;
}

constexpr DWORD kWaitMs = 5000;

// One stand-in process, copied from fixtures\kelvane into a folder and started there;
// ended and waited for when the object goes, whatever the test's outcome.
class FixtureProcess {
 public:
  FixtureProcess() = default;
  ~FixtureProcess() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 0);
    ::WaitForSingleObject(process_.get(), kWaitMs);
  }
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  // Returns once the process can be inspected: right after creation its module list may
  // still be empty, and the task would pass it by.
  bool Start(const wchar_t* name, const base::FilePath& folder) {
    const std::wstring source = test_support::BinDir() + L"\\fixtures\\kelvane\\" + name;
    const std::wstring path = folder.Append(name).value();
    if (!::CopyFileW(source.c_str(), path.c_str(), TRUE)) return false;
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      return false;
    }
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);

    for (DWORD waited = 0; waited < kWaitMs; waited += 10) {
      HMODULE module = nullptr;
      DWORD needed = 0;
      wchar_t module_path[MAX_PATH];
      // Both return 0 on failure; the module list may be reported empty at first.
      if (::K32EnumProcessModules(process_.get(), &module, sizeof(module), &needed) &&
          needed > 0 &&
          ::K32GetModuleFileNameExW(process_.get(), nullptr, module_path, MAX_PATH) > 0) {
        return true;
      }
      ::Sleep(10);
    }
    return false;
  }

  bool Running() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  bool EndsSoon() const { return ::WaitForSingleObject(process_.get(), kWaitMs) == WAIT_OBJECT_0; }

 private:
  base::win::ScopedHandle process_;
};

struct Fixture {
  const wchar_t* name;
  bool in_sibling;  // else in the install folder
  bool ends;
};

// The sibling's name begins with the install folder's, so a bare prefix test would take
// its processes too.
constexpr Fixture kFixtures[] = {
    {L"DoRarUruzir.exe", false, true},    {L"OvrinExternal.exe", false, true},
    {L"dorplus.exe", false, true},        {L"ovrinprotect.exe", false, true},
    {L"Ovrin.exe", false, false},         {L"DoRarUruzir.exe", true, false},
    {L"OvrinExternal.exe", true, false},  {L"dorplus.exe", true, false},
    {L"OvrinProtectUpd.exe", true, true},
};

enum class Form { kAsIs, kTrailingBackslash, kForwardSlashes, kThroughTheEngine };

TEST(KillKelvaneProcessTest, EndsTheAuxiliaryProcessesOfTheInstallFolder) {
  const struct {
    const char* name;
    Form form;
  } cases[] = {
      {"install path as stored", Form::kAsIs},
      {"install path ending in a backslash", Form::kTrailingBackslash},
      {"install path with forward slashes", Form::kForwardSlashes},
      {"run by the task engine from a graph", Form::kThroughTheEngine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first, so it is removed after every process in it has ended.
    test_support::ScopedTempFolder folder(L"kill_kelvane");
    ASSERT_TRUE(folder.ok());
    const base::FilePath install = folder.path().Append(L"Ovrin");
    const base::FilePath sibling = folder.path().Append(L"Ovrin2");
    ASSERT_TRUE(base::CreateDirectory(install));
    ASSERT_TRUE(base::CreateDirectory(sibling));

    std::vector<std::unique_ptr<FixtureProcess>> processes;
    for (const Fixture& f : kFixtures) {
      processes.push_back(std::make_unique<FixtureProcess>());
      ASSERT_TRUE(processes.back()->Start(f.name, f.in_sibling ? sibling : install));
    }

    std::wstring stored = install.value();
    if (c.form == Form::kTrailingBackslash) stored += L"\\";
    if (c.form == Form::kForwardSlashes) {
      std::replace(stored.begin(), stored.end(), L'\\', L'/');
      stored += L"/";
    }
    if (c.form == Form::kThroughTheEngine) {
      ASSERT_TRUE(RunKillGraph(stored));
    } else {
      setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(stored));
      KillKelvaneProcess().Run(nullptr);
    }

    for (size_t i = 0; i < std::size(kFixtures); ++i) {
      const Fixture& f = kFixtures[i];
      SCOPED_TRACE(testing::Message() << (f.in_sibling ? "sibling " : "install ") << f.name);
      if (f.ends) {
        EXPECT_TRUE(processes[i]->EndsSoon());
      }
    }
    // Whatever was to end has ended by now, so a survivor was really spared.
    for (size_t i = 0; i < std::size(kFixtures); ++i) {
      const Fixture& f = kFixtures[i];
      SCOPED_TRACE(testing::Message() << (f.in_sibling ? "sibling " : "install ") << f.name);
      EXPECT_EQ(!f.ends, processes[i]->Running());
    }
  }
}

}  // namespace
}  // namespace pre_install
