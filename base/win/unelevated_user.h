#ifndef BASE_WIN_UNELEVATED_USER_H_
#define BASE_WIN_UNELEVATED_USER_H_

#include "base/win/windows_include.h"

#include <string>

#include "base/win/scoped_handle.h"

namespace base::win {

// An impersonation token of the signed-in user without elevation, for work in places that
// the user controls: acting with it, the file system itself refuses what the user could not
// do, wherever a link there leads. The elevated token's linked token names it; where that
// one is only good for identification (the usual case without the right to act as the
// system), the token of the user's shell, accepted only from the same sign-in as the linked
// token, is used instead. Gives ERROR_SUCCESS, or why there is none (ERROR_NO_TOKEN when the
// process is not elevated through a split token), and says in `how` where it came from or
// what was missing.
[[nodiscard]] DWORD GetUnelevatedUserToken(ScopedHandle* token, std::string* how);

// The calling thread acts as the unelevated user for the life of the object, when the
// system offers such a token; otherwise, with the process's own rights, after one INFO
// line that says why. Not for work that needs the administrator (the restart list, the
// machine's registry): end the scope or use Suspend first.
class ScopedUnelevatedUser {
 public:
  explicit ScopedUnelevatedUser(const char* purpose);
  ~ScopedUnelevatedUser();
  ScopedUnelevatedUser(const ScopedUnelevatedUser&) = delete;
  ScopedUnelevatedUser& operator=(const ScopedUnelevatedUser&) = delete;

  bool active() const { return active_; }

  // Back to the process's own rights until Resume.
  void Suspend();
  void Resume();

 private:
  ScopedHandle token_;
  bool active_ = false;
};

}  // namespace base::win

#endif  // BASE_WIN_UNELEVATED_USER_H_
