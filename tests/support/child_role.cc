/*
 * Lets a test executable also act as its own child processes. CHILD_ROLE registrations made by
 * static initializers fill a table from role name to function before main runs. main checks
 * whether the first wide argument starts with the role switch; if so it runs that role and returns
 * its exit code, otherwise it runs the gtest suite. RoleSettings splits a role's arguments into
 * name and value pairs, and SelfPath and BinDir locate the executable.
 */
#include "tests/support/child_role.h"

#include "base/win/windows_include.h"

#include <shellapi.h>

#include <iterator>
#include <map>
#include <string>

#include "gtest/gtest.h"

namespace test_support {

constexpr wchar_t kRoleSwitch[] = L"--child-role=";

namespace {

std::map<std::string, ChildRoleFunction>& Roles() {
  // Built on first use and never destroyed, so registrations from static initializers in any file
  // find the table ready whatever their order.
  static auto* roles = new std::map<std::string, ChildRoleFunction>;
  return *roles;
}

}  // namespace

bool RegisterChildRole(const char* name, ChildRoleFunction function) {
  // Registering a name again replaces the earlier function.
  Roles()[name] = function;
  return true;
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring BinDir() {
  std::wstring path = SelfPath();
  // Cuts at the last backslash, so a path ending in \out\tests.exe gives the path ending in \out.
  return path.substr(0, path.rfind(L'\\'));
}

std::map<std::wstring, std::wstring> RoleSettings(int argc, wchar_t** argv, int first) {
  std::map<std::wstring, std::wstring> settings;
  for (int i = first; i < argc; ++i) {
    const std::wstring_view setting = argv[i];
    const size_t equals = setting.find(L'=');
    // Splits at the first '=', so "a=b=c" gives a -> "b=c"; a repeated name keeps its last value.
    settings[std::wstring(setting.substr(0, equals))] =
        equals == std::wstring_view::npos ? std::wstring() : std::wstring(setting.substr(equals + 1));
  }
  return settings;
}

}  // namespace test_support

int main(int argc, char** argv) {
  int wide_argc = 0;
  wchar_t** wide_argv = ::CommandLineToArgvW(::GetCommandLineW(), &wide_argc);
  // std::size counts the terminator, so one is subtracted to compare only the switch text.
  const size_t switch_length = std::size(test_support::kRoleSwitch) - 1;
  if (wide_argv && wide_argc >= 2 &&
      wcsncmp(wide_argv[1], test_support::kRoleSwitch, switch_length) == 0) {
    std::wstring wide_name = wide_argv[1] + switch_length;
    // Each wide unit is narrowed on its own, so only names in plain ASCII match the registered
    // ones.
    std::string name(wide_name.begin(), wide_name.end());
    auto it = test_support::Roles().find(name);
    // A name with no registered role exits with 97 and runs no tests.
    if (it == test_support::Roles().end()) return 97;
    // The role's argv starts after the program name and the switch.
    return it->second(wide_argc - 2, wide_argv + 2);
  }
  ::LocalFree(wide_argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
