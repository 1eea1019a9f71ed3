#ifndef BASE_WIN_SCOPED_SOCKET_H_
#define BASE_WIN_SCOPED_SOCKET_H_

#include "base/win/windows_include.h"

// Windows Sockets 2; <windows.h> without WIN32_LEAN_AND_MEAN would bring the old one.
#include <winsock2.h>

#include "base/win/scoped_handle.h"

namespace base::win {

struct SocketTraits {
  using Handle = SOCKET;
  static Handle Empty() { return INVALID_SOCKET; }
  static void Close(Handle s) { ::closesocket(s); }
};

using ScopedSocket = ScopedGenericHandle<SocketTraits>;

// Starts Windows Sockets 2.2 for the life of the object and cleans up only if this
// start succeeded; every successful WSAStartup needs its own WSACleanup.
class ScopedWinsock {
 public:
  ScopedWinsock() {
    WSADATA data;
    // Returns 0 on success, else the error code itself (WSAGetLastError is not set).
    result_ = ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~ScopedWinsock() {
    if (result_ == 0) ::WSACleanup();
  }
  ScopedWinsock(const ScopedWinsock&) = delete;
  ScopedWinsock& operator=(const ScopedWinsock&) = delete;

  bool Succeeded() const { return result_ == 0; }

 private:
  int result_;
};

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_SOCKET_H_
