#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include "base/win/windows_include.h"

#include <string>
#include <vector>

#include "base/win/scoped_handle.h"

namespace test_support {

// How long a child may take unless the test says otherwise: long enough for a slow Wine
// start, short enough that a hang fails the test instead of the whole run.
constexpr DWORD kChildWaitMs = 30000;
// How many times longer waits are in a slower world such as an emulated machine: the whole
// number in OVRIN_WAIT_FACTOR, 1 when unset.
DWORD WaitFactor();

// Exit codes no role returns: the child could not be started, or did not end in time.
constexpr DWORD kChildNotStarted = 0xFFFFFFF0;
constexpr DWORD kChildTimedOut = 0xFFFFFFF1;

// A process the test started; ended and waited for when the object goes, whatever the
// test's outcome, so that no test leaves one behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `command_line` (which names the program again as its first
  // element), in `current_folder` when one is given.
  bool Start(const std::wstring& program, const std::wstring& command_line,
             const wchar_t* current_folder = nullptr);
  // Starts this executable in a child role; each of `args` reaches the role as one
  // argument, whatever spaces, quotes or backslashes it holds.
  bool StartRole(const char* role, const std::vector<std::wstring>& args,
                 const wchar_t* current_folder = nullptr);

  // The exit code once the process has ended. After `timeout_ms` (times WaitFactor()) the
  // test fails, the process is ended and the result is kChildTimedOut.
  DWORD Wait(DWORD timeout_ms = kChildWaitMs);
  bool Running() const;
  // Whether it ends within the given time.
  bool EndsWithin(DWORD timeout_ms) const;

  HANDLE handle() const { return process_.get(); }
  DWORD id() const { return id_; }

 private:
  base::win::ScopedHandle process_;
  DWORD id_ = 0;
};

// Runs this executable in a child role to its end and gives its exit code; a child that
// cannot be started or does not end in time fails the test (kChildNotStarted,
// kChildTimedOut).
DWORD RunChildRole(const char* role, const std::vector<std::wstring>& args,
                   DWORD timeout_ms = kChildWaitMs, const wchar_t* current_folder = nullptr);

}  // namespace test_support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
