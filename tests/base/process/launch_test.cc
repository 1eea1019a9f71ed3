/*
 * Launches child processes from the path that test_support::SelfPath gives, plus a
 * --child-role=<role> argument, so each CHILD_ROLE body runs as a separate process whose argc/argv
 * are the arguments after the role. Each role reports through its exit code, and some also signal
 * an event whose name or handle value the parent passed as text. The tests set StartOptions fields
 * (wait, start_hidden, inherit_handles, handles_to_inherit, current_directory) and call
 * StartProcess. They then read the child's exit code and check whether the events were signalled.
 */
#include "base/process/launch.h"

#include "base/win/windows_include.h"

#include <cwchar>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/child_role.h"

// Sleeps 300 ms before exiting with 7, so a parent that got the handle back early would still see
// it running; the wait test expects it to have already ended.
CHILD_ROLE(sleep_then_exit) {
  ::Sleep(300);
  return 7;
}

// Waits until the parent signals the event named in argv[0].
CHILD_ROLE(wait_for_event) {
  // Exit codes tell the outcomes apart: 2 no name given, 3 the event could not be opened, 4 the
  // wait timed out or failed, 5 the event was signalled.
  if (argc < 1) return 2;
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, argv[0]);
  if (!event) return 3;
  // The 10-second limit ends the child even if the parent never signals.
  const DWORD result = ::WaitForSingleObject(event, 10000);
  ::CloseHandle(event);
  return result == WAIT_OBJECT_0 ? 5 : 4;
}

// Signals the event whose handle value argv[0] gives (it is only valid when inherited)
// and reports the show state it was started with.
CHILD_ROLE(report_startup) {
  if (argc < 1) return 200;
  ::SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(argv[0], nullptr, 10))));
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  ::GetStartupInfoW(&startup_info);
  // Exit 100 means no show state was passed; otherwise the exit code is the show state itself,
  // which OptionsReachProcess compares against SW_HIDE or SW_SHOW.
  return (startup_info.dwFlags & STARTF_USESHOWWINDOW) ? startup_info.wShowWindow : 100;
}

// Signals each event whose handle value an argument gives; the exit code has bit n set
// when the n-th was a handle of this process.
CHILD_ROLE(signal_events) {
  int signalled = 0;
  for (int i = 0; i < argc; ++i) {
    const HANDLE event =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(argv[i], nullptr, 10)));
    // Example: with two arguments where only the first is a valid event here, the exit code is 1
    // (bit 0 only).
    if (::SetEvent(event)) signalled |= 1 << i;
  }
  return signalled;
}

// Succeeds when its current folder is the one given in argv[0].
CHILD_ROLE(check_current_directory) {
  if (argc < 1) return 2;
  wchar_t current[MAX_PATH];
  // Length without the terminator; 0 on failure.
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
  // length bounds the string, so a failed call (length 0) gives empty text that cannot match a
  // non-empty argument; the comparison ignores case.
  return _wcsicmp(std::wstring(current, length).c_str(), argv[0]) == 0 ? 0 : 1;
}

namespace base {
namespace {

// The role argument is added as narrow text after the program path; tests append the role's own
// arguments after it.
CommandLine ChildCommandLine(const char* role) {
  CommandLine command_line(test_support::SelfPath());
  command_line.AddArgument(std::string("--child-role=") + role);
  return command_line;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function; on failure
// it records the error and returns 0.
DWORD ExitCode(HANDLE process) {
  DWORD exit_code = 0;
  EXPECT_TRUE(::GetExitCodeProcess(process, &exit_code));
  return exit_code;
}

TEST(LaunchTest, WaitReturnsAfterProcessEnded) {
  StartOptions options;
  options.wait = true;
  win::ScopedHandle process;
  ASSERT_TRUE(StartProcess(ChildCommandLine("sleep_then_exit"), options, &process));
  ASSERT_TRUE(process);
  // With wait set, the process must already be signalled when StartProcess returns, so a zero
  // timeout suffices.
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 0));
  EXPECT_EQ(7u, ExitCode(process.get()));
}

TEST(LaunchTest, WithoutWaitReturnsWhileProcessRuns) {
  // The process id in the name keeps concurrent test runs from sharing one named event.
  const std::wstring name = L"ovrin_launch_test_" + std::to_wstring(::GetCurrentProcessId());
  // Manual reset and initially unsignalled: the child blocks until the SetEvent below, and stays
  // released afterwards.
  win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  CommandLine command_line = ChildCommandLine("wait_for_event");
  command_line.AddArgumentWide(name);

  win::ScopedHandle process;
  ASSERT_TRUE(StartProcess(command_line, StartOptions(), &process));
  // Still running here shows that StartProcess without wait returned before the child ended, since
  // the child cannot end before the event is set, short of its own 10-second limit.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(process.get(), 0));
  ::SetEvent(event.get());
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 10000));
  // 5 is the child's code for having seen the event signalled.
  EXPECT_EQ(5u, ExitCode(process.get()));
}

// One row per option combination: show_state is the exit code report_startup must give, and
// event_signalled is whether the child could reach the inheritable event.
struct OptionsCase {
  const char* name;
  bool start_hidden;
  bool inherit_handles;
  DWORD show_state;
  bool event_signalled;
};

TEST(LaunchTest, OptionsReachProcess) {
  const OptionsCase cases[] = {
      {"hidden, inheriting", true, true, SW_HIDE, true},
      {"shown, not inheriting", false, false, SW_SHOW, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The event is made inheritable so that inherit_handles alone decides whether the child
    // receives it.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    win::ScopedHandle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    CommandLine command_line = ChildCommandLine("report_startup");
    command_line.AddArgumentWide(std::to_wstring(reinterpret_cast<uintptr_t>(event.get())));

    StartOptions options;
    options.wait = true;
    options.start_hidden = c.start_hidden;
    options.inherit_handles = c.inherit_handles;
    win::ScopedHandle process;
    ASSERT_TRUE(StartProcess(command_line, options, &process));
    EXPECT_EQ(c.show_state, ExitCode(process.get()));
    // A child that did not inherit the handle cannot signal it, so the event stays unsignalled in
    // the not-inheriting row.
    EXPECT_EQ(c.event_signalled, ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0);
  }
}

// Only the listed handle reaches the process, though every handle here is inheritable.
TEST(LaunchTest, InheritsOnlyTheListedHandles) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  win::ScopedHandle listed(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  win::ScopedHandle other(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(listed);
  ASSERT_TRUE(other);
  CommandLine command_line = ChildCommandLine("signal_events");
  command_line.AddArgumentWide(std::to_wstring(reinterpret_cast<uintptr_t>(listed.get())));
  command_line.AddArgumentWide(std::to_wstring(reinterpret_cast<uintptr_t>(other.get())));

  StartOptions options;
  options.wait = true;
  options.inherit_handles = true;  // the list still limits what goes along
  options.handles_to_inherit = {listed.get()};
  win::ScopedHandle process;
  ASSERT_TRUE(StartProcess(command_line, options, &process));
  // Bit 0 is set only if the listed handle's value was a valid event in the child.
  EXPECT_TRUE(ExitCode(process.get()) & 1);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(listed.get(), 0));
  // The other event staying unsignalled shows that its handle, though inheritable and passed by
  // value, did not reach the child.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(other.get(), 0));
}

TEST(LaunchTest, StartsInTheGivenCurrentFolder) {
  wchar_t temp[MAX_PATH];
  // The returned length counts the trailing backslash; requiring more than 3 rules out a bare root
  // such as C:\, so dropping one unit still leaves a folder name.
  const DWORD length = ::GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(length, 3u);
  std::wstring folder(temp, length - 1);  // without the trailing backslash

  CommandLine command_line = ChildCommandLine("check_current_directory");
  command_line.AddArgumentWide(folder);
  StartOptions options;
  options.wait = true;
  // The same text goes to the child as its argument, so the child's comparison checks that
  // current_directory was applied.
  options.current_directory = folder;
  win::ScopedHandle process;
  ASSERT_TRUE(StartProcess(command_line, options, &process));
  EXPECT_EQ(0u, ExitCode(process.get()));
}

TEST(LaunchTest, MissingProgramFails) {
  win::ScopedHandle process;
  // The folder does not exist, so the launch cannot succeed, and the handle must stay empty after
  // the failed start.
  EXPECT_FALSE(StartProcess(CommandLine(L"C:\\no such folder\\missing.exe"), StartOptions(), &process));
  EXPECT_FALSE(process);
}

}  // namespace
}  // namespace base
