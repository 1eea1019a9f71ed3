#include "TamberSetup/uninstall/start_uninstall.h"

#include "base/win/windows_include.h"

#include <aclapi.h>
#include <sddl.h>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/logging.h"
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
// The same, owned by the administrators whatever the token's default owner: an
// administrator's run without elevation, or the built-in Administrator, would otherwise
// own it as its user, which another session cannot tell from a squatter.
constexpr wchar_t kGlobalMutexSecurityOwnedByAdministrators[] =
    L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";

// Whether the token names this SID as its user, its default owner or its primary group:
// what objects this process's user makes are owned by. A user cannot make another user's
// SID, or a group's that the token does not let it own by, an object's owner.
bool IsOwnSid(PSID sid) {
  base::win::ScopedHandle token;
  // FALSE on failure.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner, TokenPrimaryGroup}) {
    // Each of the three structures begins with the pointer to its SID; the largest,
    // TOKEN_USER, has its attributes beside it.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    // FALSE on failure.
    if (!::GetTokenInformation(token.get(), kind, buffer, sizeof(buffer), &size)) continue;
    const PSID own = *reinterpret_cast<PSID*>(buffer);
    if (own && ::EqualSid(sid, own)) return true;
  }
  return false;
}

// Whether an uninstaller may own the global name as this SID: the system, the
// administrators, or this process's own user. An object without an owner has no
// descriptor at all, which says nothing of who made it.
bool IsTrustedOwner(PSID owner) {
  if (!owner) return true;
  if (!::IsValidSid(owner)) return false;
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    // FALSE on failure.
    if (::CreateWellKnownSid(type, nullptr, sid, &size) && ::EqualSid(owner, sid)) return true;
  }
  return IsOwnSid(owner);
}

enum class Found { kNothing, kAnotherUninstaller, kSquatter };

// What holds the global name, which exists: an uninstaller makes it with a descriptor that
// lets every signed-in user wait on it, owned by the system, the administrators or the
// user who ran it. A name that refuses this process even that, or that another owner made,
// was taken by someone else to keep uninstallers out for good.
Found JudgeExistingGlobalName(const wchar_t* name, bool refused) {
  if (refused) return Found::kSquatter;
  // Null when the right to read the descriptor is refused; the owner has it always.
  base::win::ScopedHandle readable(::OpenMutexW(READ_CONTROL, FALSE, name));
  if (!readable.is_valid()) {
    // An uninstaller's descriptor gives administrators every right; a run without them
    // cannot tell, and takes the name for what it says.
    return setup::RunsAsAdministrator() ? Found::kSquatter : Found::kAnotherUninstaller;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // ERROR_SUCCESS or an error code; the owner points into the descriptor.
  const DWORD error = ::GetSecurityInfo(readable.get(), SE_KERNEL_OBJECT,
                                        OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor);
  base::win::ScopedLocalMemory held_descriptor(descriptor);
  if (error != ERROR_SUCCESS) return Found::kAnotherUninstaller;
  return IsTrustedOwner(owner) ? Found::kAnotherUninstaller : Found::kSquatter;
}

// Creates the named mutex with the descriptor in SDDL form (none: the default), or opens
// it when it exists. Null, with the error, when it cannot be had.
base::win::ScopedHandle CreateMutexWith(const wchar_t* name, const wchar_t* security,
                                        DWORD* error) {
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
  // everyone. A mutex that exists already opens anyway (ERROR_ALREADY_EXISTS).
  base::win::ScopedHandle mutex(::CreateMutexExW(&attributes, name, 0, SYNCHRONIZE));
  *error = ::GetLastError();
  return mutex;
}

// Creates the named mutex, or opens it when it exists, and keeps it until the process
// ends, so that an uninstaller started meanwhile finds it. Says whether it existed, and
// for the global name whether it is an uninstaller's. `owned_security`, tried first, names
// an owner: only a token that may give that owner can make it so, any other is refused
// with ERROR_INVALID_OWNER and makes the name with `security`. Nobody waits on the mutex
// or releases it.
Found HoldMutex(const wchar_t* name, const wchar_t* security,
                const wchar_t* owned_security = nullptr) {
  DWORD error = ERROR_SUCCESS;
  base::win::ScopedHandle mutex;
  if (owned_security) mutex = CreateMutexWith(name, owned_security, &error);
  if (!owned_security || (!mutex.is_valid() && error == ERROR_INVALID_OWNER)) {
    mutex = CreateMutexWith(name, security, &error);
  }
  // Any failure but a refusal says nothing about others.
  if (!mutex.is_valid()) {
    if (error != ERROR_ACCESS_DENIED) return Found::kNothing;
    return security ? JudgeExistingGlobalName(name, true) : Found::kAnotherUninstaller;
  }
  // A handle comes back also when the mutex existed already; only the error tells.
  const bool existed = error == ERROR_ALREADY_EXISTS;
  // Deliberately leaked: it must stay until this process ends.
  [[maybe_unused]] HANDLE leaked = mutex.release();
  if (!existed) return Found::kNothing;
  return security ? JudgeExistingGlobalName(name, false) : Found::kAnotherUninstaller;
}

}  // namespace

void StartUninstall::Run(task_object::RuntimeObject* /*node*/) {
  // Both are held, whatever the first one showed.
  const Found local = HoldMutex(kSingleInstanceMutexName, nullptr);
  const Found global = HoldMutex(kGlobalSingleInstanceMutexName, kGlobalMutexSecurity,
                                 setup::RunsAsAdministrator()
                                     ? kGlobalMutexSecurityOwnedByAdministrators
                                     : nullptr);
  if (global == Found::kSquatter) {
    LOG_LINE(WARNING) << "the machine-wide uninstall guard is held by another owner, not an "
                         "uninstaller: going on with this session's guard";
  }
  const bool another_is_running =
      local == Found::kAnotherUninstaller || global == Found::kAnotherUninstaller;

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
