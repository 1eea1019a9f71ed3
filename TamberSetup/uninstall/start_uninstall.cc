#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include "TamberSetup/setup_context.h"
#include "TamberSetup/silent_uninstall.h"
#include "base/win/scoped_handle.h"

namespace uninstall {

namespace {

constexpr wchar_t kSingleInstanceMutexName[] = L"_TM~NFBGA~5311";

}  // namespace

void StartUninstall::Run(task_object::RuntimeObject* /*node*/) {
  base::win::ScopedHandle mutex(::CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName));
  // A handle comes back also when the mutex existed already; only the error tells.
  const bool another_is_running = mutex.is_valid() && ::GetLastError() == ERROR_ALREADY_EXISTS;
  // Deliberately leaked: the mutex must stay until this process ends, so that an
  // uninstaller started meanwhile finds it. Nobody waits on it or releases it.
  [[maybe_unused]] HANDLE leaked = mutex.release();

  const bool silent = setup::IsSilentUninstall();
  bool go_on = false;
  if (another_is_running) {
    setup::SetupContext::SetString(setup::kCancelReasonKey, setup::kCancelAnotherUninstallRunning);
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
