#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include <sddl.h>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "base/win/scoped_handle.h"

namespace uninstall {

namespace {

// Older uninstallers look for this name, in their own session only.
constexpr wchar_t kSingleInstanceMutexName[] = L"_TM~NFBGA~5311";
// Seen from every session: a silent uninstall under SYSTEM (session 0) and a user's in
// their own session must find each other.
constexpr wchar_t kGlobalSingleInstanceMutexName[] = L"Global\\_TM~NFBGA~5311";
// The global name's descriptor: every signed-in user may open it to wait on it (SYNCHRONIZE),
// whoever made it; administrators and the system may do anything.
constexpr wchar_t kGlobalMutexSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";

// Creates the named mutex, or opens it when it exists, and keeps it until the process
// ends, so that an uninstaller started meanwhile finds it. True when another process has
// it already: it existed, or it exists and refuses this process. Nobody waits on it or
// releases it.
bool HoldMutexFoundExisting(const wchar_t* name, const wchar_t* security) {
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
  base::win::ScopedLocalMemory descriptor;
  if (security) {
    PSECURITY_DESCRIPTOR made = nullptr;
    // FALSE on failure; the mutex then gets the default descriptor.
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &made,
                                                               nullptr)) {
      descriptor.reset(made);
      attributes.lpSecurityDescriptor = made;
    }
  }
  // Only the right to wait is asked for, which is all that the name's descriptor owes
  // everyone. A mutex that exists already opens anyway; null when it cannot be had.
  base::win::ScopedHandle mutex(::CreateMutexExW(&attributes, name, 0, SYNCHRONIZE));
  const DWORD error = ::GetLastError();
  // Refused: it exists, made by another uninstaller (under SYSTEM, say) that does not
  // share it with this process. Any other failure says nothing about others.
  if (!mutex.is_valid()) return error == ERROR_ACCESS_DENIED;
  // A handle comes back also when the mutex existed already; only the error tells.
  const bool existed = error == ERROR_ALREADY_EXISTS;
  // Deliberately leaked: it must stay until this process ends.
  [[maybe_unused]] HANDLE leaked = mutex.release();
  return existed;
}

}  // namespace

void StartUninstall::Run(task_object::RuntimeObject* /*node*/) {
  // Both are held, whatever the first one showed.
  const bool local_held = HoldMutexFoundExisting(kSingleInstanceMutexName, nullptr);
  const bool global_held =
      HoldMutexFoundExisting(kGlobalSingleInstanceMutexName, kGlobalMutexSecurity);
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
