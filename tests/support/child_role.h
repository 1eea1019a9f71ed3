#ifndef TESTS_SUPPORT_CHILD_ROLE_H_
#define TESTS_SUPPORT_CHILD_ROLE_H_

#include <map>
#include <string>

// A test executable can relaunch itself to play a child process: started with
// "--child-role=<name> [args...]" it runs the role's function instead of the tests
// and exits with the value that function returns.
namespace test_support {

using ChildRoleFunction = int (*)(int argc, wchar_t** argv);

// Registers a role; used through CHILD_ROLE. Returns true.
bool RegisterChildRole(const char* name, ChildRoleFunction function);

// To run a role: RunChildRole and ChildProcess::StartRole (child_process.h).

// A role's settings: every argument from argv[first] on, "name=value" or a bare "name"
// (whose value is empty).
std::map<std::wstring, std::wstring> RoleSettings(int argc, wchar_t** argv, int first);

// Path of the running test executable, and of its folder (where every built program lies).
std::wstring SelfPath();
std::wstring BinDir();

}  // namespace test_support

// CHILD_ROLE(name) { ... return exit_code; }   argv[0] is the first argument after the role switch.
#define CHILD_ROLE(name)                                                          \
  static int ChildRole_##name(int argc, wchar_t** argv);                          \
  static const bool kChildRoleRegistered_##name =                                 \
      ::test_support::RegisterChildRole(#name, &ChildRole_##name);                \
  static int ChildRole_##name([[maybe_unused]] int argc, [[maybe_unused]] wchar_t** argv)

#endif  // TESTS_SUPPORT_CHILD_ROLE_H_
