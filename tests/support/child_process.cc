#include "tests/support/child_process.h"

#include <cwchar>

#include "base/command_line.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace test_support {

namespace {

// What the destructor allows a process it ended to go.
constexpr DWORD kEndWaitMs = 5000;

}  // namespace

ChildProcess::~ChildProcess() {
  if (!process_) return;
  // Fails harmlessly when the process has ended already.
  ::TerminateProcess(process_.get(), 0);
  ::WaitForSingleObject(process_.get(), kEndWaitMs);
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& command_line,
                         const wchar_t* current_folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // On a loaded machine Wine now and then loses a process while it starts, and reports
  // ERROR_INTERNAL_ERROR, which Windows does not: the start is tried once more then.
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line.
    std::wstring writable = command_line;
    if (::CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         current_folder, &startup, &info)) {
      break;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return false;
  }
  ::CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  id_ = info.dwProcessId;
  return true;
}

bool ChildProcess::StartRole(const char* role, const std::vector<std::wstring>& args,
                             const wchar_t* current_folder) {
  base::CommandLine command_line(SelfPath());
  command_line.AddArgument(std::string("--child-role=") + role);
  for (const std::wstring& arg : args) command_line.AddArgumentWide(arg);
  return Start(SelfPath(), command_line.ToCommandString(), current_folder);
}

DWORD WaitFactor() {
  static const DWORD factor = [] {
    wchar_t value[16];
    // Returns the length without the terminator, 0 when unset, the needed size when too long.
    const DWORD length = ::GetEnvironmentVariableW(L"OVRIN_WAIT_FACTOR", value, 16);
    const unsigned long read = length > 0 && length < 16 ? std::wcstoul(value, nullptr, 10) : 1;
    return static_cast<DWORD>(read == 0 || read > 100 ? 1 : read);
  }();
  return factor;
}

DWORD ChildProcess::Wait(DWORD timeout_ms) {
  if (!process_) return kChildNotStarted;
  if (timeout_ms != INFINITE) timeout_ms *= WaitFactor();
  if (::WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "child process " << id_ << " still ran after " << timeout_ms << " ms";
    ::TerminateProcess(process_.get(), kChildTimedOut);
    ::WaitForSingleObject(process_.get(), kEndWaitMs);
    return kChildTimedOut;
  }
  DWORD code = kChildNotStarted;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

bool ChildProcess::Running() const {
  return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::EndsWithin(DWORD timeout_ms) const {
  return ::WaitForSingleObject(process_.get(), timeout_ms) == WAIT_OBJECT_0;
}

DWORD RunChildRole(const char* role, const std::vector<std::wstring>& args, DWORD timeout_ms,
                   const wchar_t* current_folder) {
  SCOPED_TRACE(std::string("child role ") + role);
  ChildProcess child;
  if (!child.StartRole(role, args, current_folder)) {
    ADD_FAILURE() << "not started, error " << ::GetLastError();
    return kChildNotStarted;
  }
  return child.Wait(timeout_ms);
}

}  // namespace test_support
