#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include "TamberSetup/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/silent_uninstall.h"
#include "base/win/scoped_handle.h"

namespace uninstall {

namespace {

// Older uninstallers look for this name, in their own session only.
constexpr wchar_t kSingleInstanceMutexName[] = L"_TM~NFBGA~5311";
// Seen from every session: a silent uninstall under SYSTEM (session 0) and a user's in
// their own session must find each other.
constexpr wchar_t kGlobalSingleInstanceMutexName[] = L"Global\\_TM~NFBGA~5311";

// Creates the named mutex and keeps it until the process ends, so that an uninstaller
// started meanwhile finds it. True when it existed already. Nobody waits on it or
// releases it.
bool HoldMutexFoundExisting(const wchar_t* name) {
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, name));
  // A handle comes back also when the mutex existed already; only the error tells.
  const bool existed = mutex.is_valid() && ::GetLastError() == ERROR_ALREADY_EXISTS;
  // Deliberately leaked: it must stay until this process ends.
  [[maybe_unused]] HANDLE leaked = mutex.release();
  return existed;
}

}  // namespace

void StartUninstall::Run(task_object::RuntimeObject* /*node*/) {
  // Both are held, whatever the first one showed.
  const bool local_held = HoldMutexFoundExisting(kSingleInstanceMutexName);
  const bool global_held = HoldMutexFoundExisting(kGlobalSingleInstanceMutexName);
  const bool another_is_running = local_held || global_held;

  const bool silent = setup::IsSilentUninstall();
  bool go_on = false;
  if (another_is_running) {
    setup::RecordUninstallStage(setup::RemovalOutcomeKind::kAnotherUninstallRunning);
    if (!silent) {
      ::MessageBoxW(nullptr, L"已有安装程序正在运行，请稍后卸载。", L"提示",
                    MB_ICONINFORMATION | MB_OK);
    }
  } else if (silent) {
    // Whoever started a silent uninstall has confirmed it.
    go_on = true;
  } else {
    // A box that cannot be shown gives 0 or -1, which is no Yes either.
    go_on = ::MessageBoxW(nullptr, L"您确定要卸载此产品吗？", L"提示",
                          MB_ICONINFORMATION | MB_YESNO) == IDYES;
  }
  setup::SetupContext::SetString("CheckResult", go_on ? "ResultOK" : "ResultCancel");
}

}  // namespace uninstall
