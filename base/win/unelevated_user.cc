/*
 * Finds, for an elevated process, a token of the same signed-in user without elevation, and lets
 * the calling thread act as that user for a scope. GetUnelevatedUserToken reads the process token.
 * Only a fully elevated split token carries a linked token: that token is copied for impersonation
 * when its level allows it. Otherwise the desktop shell's token is taken, if it belongs to the
 * same logon session and is not elevated. ScopedUnelevatedUser puts the token on the calling
 * thread; Suspend and Resume switch back and forth, and destruction reverts. Both act on the
 * calling thread only, so the object belongs to the thread that made it. When no token can be had,
 * the object logs once and changes nothing.
 */
#include "base/win/unelevated_user.h"

#include <atomic>

#include "base/logging.h"

namespace base::win {

namespace {

// Gives the token's logon session id (AuthenticationId), which tells the sign-ins apart; on false
// the cause is left in GetLastError.
bool LogonOf(HANDLE token, LUID* logon) {
  TOKEN_STATISTICS statistics;
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenStatistics, &statistics, sizeof(statistics), &size)) {
    return false;
  }
  *logon = statistics.AuthenticationId;
  return true;
}

// Makes an impersonation-level impersonation token from `token`, closing whatever `copy` held
// first; returns a Windows error code.
DWORD ImpersonationCopy(HANDLE token, ScopedHandle* copy) {
  // FALSE on failure.
  if (!::DuplicateTokenEx(token, TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, SecurityImpersonation,
                          TokenImpersonation, copy->receive())) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

// The token of the process that owns the shell's desktop window, when it belongs to the
// same sign-in as `linked` and is not elevated itself.
DWORD ShellTokenOfLogon(HANDLE linked, ScopedHandle* token) {
  LUID wanted;
  if (!LogonOf(linked, &wanted)) return ::GetLastError();
  const HWND shell = ::GetShellWindow();
  DWORD process_id = 0;
  if (!shell || !::GetWindowThreadProcessId(shell, &process_id) || process_id == 0) {
    return ERROR_NOT_FOUND;
  }
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return ::GetLastError();
  ScopedHandle shell_token;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, shell_token.receive())) {
    return ::GetLastError();
  }
  LUID logon;
  TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
  DWORD size = 0;
  if (!LogonOf(shell_token.get(), &logon) ||
      !::GetTokenInformation(shell_token.get(), TokenElevationType, &elevation, sizeof(elevation),
                             &size)) {
    return ::GetLastError();
  }
  // The LUID is compared part by part. A shell of another sign-in, or an elevated shell, is
  // refused.
  if (logon.LowPart != wanted.LowPart || logon.HighPart != wanted.HighPart ||
      elevation == TokenElevationTypeFull) {
    return ERROR_NO_SUCH_LOGON_SESSION;
  }
  return ImpersonationCopy(shell_token.get(), token);
}

}  // namespace

DWORD GetUnelevatedUserToken(ScopedHandle* token, std::string* how) {
  ScopedHandle self;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, self.receive())) {
    *how = "the process token cannot be read";
    return ::GetLastError();
  }
  TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
  DWORD size = 0;
  if (!::GetTokenInformation(self.get(), TokenElevationType, &elevation, sizeof(elevation), &size)) {
    *how = "the elevation type cannot be read";
    return ::GetLastError();
  }
  if (elevation != TokenElevationTypeFull) {
    *how = "the process is not elevated through a split token (elevation type " +
           std::to_string(static_cast<int>(elevation)) + ")";
    return ERROR_NO_TOKEN;
  }
  TOKEN_LINKED_TOKEN linked = {};
  if (!::GetTokenInformation(self.get(), TokenLinkedToken, &linked, sizeof(linked), &size)) {
    *how = "the linked token cannot be had";
    return ::GetLastError();
  }
  // Owns the linked token so it is closed on every return below; copies made from it are separate
  // handles.
  const ScopedHandle linked_token(linked.LinkedToken);
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  // Below SecurityImpersonation the token names the user but cannot be acted as, so only then is
  // the shell tried.
  if (::GetTokenInformation(linked_token.get(), TokenImpersonationLevel, &level, sizeof(level),
                            &size) &&
      level >= SecurityImpersonation) {
    *how = "the linked token";
    return ImpersonationCopy(linked_token.get(), token);
  }
  // Only good for identification: the shell of the same sign-in acts as that user.
  const DWORD error = ShellTokenOfLogon(linked_token.get(), token);
  *how = error == ERROR_SUCCESS ? "the shell's token of the linked sign-in"
                                : "the linked token is for identification only, and no shell "
                                  "of the same sign-in was found";
  return error;
}

ScopedUnelevatedUser::ScopedUnelevatedUser(const char* purpose) {
  std::string how;
  const DWORD error = GetUnelevatedUserToken(&token_, &how);
  if (error == ERROR_SUCCESS) {
    Resume();
    // active_ false here means SetThreadToken failed, so its error is what GetLastError reports
    // below.
    if (active_) return;
    how = "the thread cannot take " + how;
  }
  // Said once per process: the answer does not change.
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    LOG_LINE(INFO) << purpose << " with the process's own rights: " << how << " (error "
                      << static_cast<unsigned long>(error == ERROR_SUCCESS ? ::GetLastError() : error)
                      << ")";
  }
  // Without a token Resume does nothing, so the thread keeps the process's own rights for the
  // object's whole life.
  token_.reset();
}

ScopedUnelevatedUser::~ScopedUnelevatedUser() { Suspend(); }

void ScopedUnelevatedUser::Suspend() {
  if (!active_) return;
  // Nonzero on success; a thread that cannot come back must not go on as the user.
  const bool reverted = ::RevertToSelf() != FALSE;
  ASSERT_ALWAYS(reverted);
  active_ = false;
}

void ScopedUnelevatedUser::Resume() {
  // Does nothing while the token is already on the thread, and nothing after a failed
  // construction.
  if (active_ || !token_) return;
  // Nonzero on success.
  active_ = ::SetThreadToken(nullptr, token_.get()) != FALSE;
}

}  // namespace base::win
