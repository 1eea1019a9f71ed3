#include "TamberSetup/pre_install/kill_kelvane_process.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/task_exit.h"
#include "TamberSetup/uninstall/run_manifest.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/fixture_process.h"
#include "tests/support/graph_run.h"
#include "tests/support/removable_installation.h"
#include "tests/support/scoped_temp_folder.h"

namespace pre_install {
namespace {

constexpr uint16_t kKillGraph = 4201;
// A whole graph run, threads and all, in a new process.
constexpr DWORD kGraphWaitMs = 20000;

// The uninstaller's task classes run a graph of this executable that holds only the
// termination; argv[0] is the stored install path.
CHILD_ROLE(run_kill_graph) {
  if (argc < 1) return 90;
  base::AtExitManager at_exit;
  static const task::TaskClassEntry kClasses[] = {
      {&task::NewTask<KillKelvaneProcess>, "KillKelvaneProcess"},
      {&task::NewTask<TaskExit>, "TaskExit"}};
  test_support::RegisterTaskClasses(kClasses);
  setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(argv[0]));
  setup::SetupContext::SetString("PreviousInstallType", "NewSetup");
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kKillGraph) ? 0 : 1;
}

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
    const char* manifest;  // null: one that lets the removal go on
  } cases[] = {
      {"install path as stored", Form::kAsIs, nullptr},
      {"install path ending in a backslash", Form::kTrailingBackslash, nullptr},
      {"install path with forward slashes", Form::kForwardSlashes, nullptr},
      {"run by the task engine from a graph", Form::kThroughTheEngine, nullptr},
      // The product stays, so its processes run on.
      {"a damaged manifest", Form::kAsIs, "<Uninstall><Version"},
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
    ASSERT_TRUE(test_support::LayRemovableInstallation(install, c.manifest));
    const bool removed = !c.manifest;

    std::vector<std::unique_ptr<test_support::FixtureProcess>> processes;
    for (const Fixture& f : kFixtures) {
      processes.push_back(std::make_unique<test_support::FixtureProcess>());
      ASSERT_TRUE(
          processes.back()->StartCopy(L"kelvane", f.name, f.in_sibling ? sibling : install));
    }

    std::wstring stored = install.value();
    if (c.form == Form::kTrailingBackslash) stored += L"\\";
    if (c.form == Form::kForwardSlashes) {
      std::replace(stored.begin(), stored.end(), L'\\', L'/');
      stored += L"/";
    }
    if (c.form == Form::kThroughTheEngine) {
      ASSERT_EQ(0u, test_support::RunChildRole("run_kill_graph", {stored}, kGraphWaitMs));
    } else {
      setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(stored));
      KillKelvaneProcess().Run(nullptr);
      // As the deletion task takes it: the next case reads its own.
      static_cast<void>(uninstall::TakeRunManifest());
    }
    // An end asked for would have shown by now.
    if (!removed) ::Sleep(300);

    for (size_t i = 0; i < std::size(kFixtures); ++i) {
      const Fixture& f = kFixtures[i];
      SCOPED_TRACE(testing::Message() << (f.in_sibling ? "sibling " : "install ") << f.name);
      if (f.ends && removed) {
        EXPECT_TRUE(processes[i]->EndsSoon());
      }
    }
    // Whatever was to end has ended by now, so a survivor was really spared.
    for (size_t i = 0; i < std::size(kFixtures); ++i) {
      const Fixture& f = kFixtures[i];
      SCOPED_TRACE(testing::Message() << (f.in_sibling ? "sibling " : "install ") << f.name);
      EXPECT_EQ(!(f.ends && removed), processes[i]->Running());
    }
  }
}

}  // namespace
}  // namespace pre_install
