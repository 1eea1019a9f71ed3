/*
 * Tests GetSystemFunction, which looks up a function by module name and function name and gives
 * null when either is missing, and its typed forms: SystemFunction returns a callable pointer of
 * the given type, and LoadedModuleFunction looks only in modules the process has already loaded
 * and loads none itself.
 */
#include "base/win/system_function.h"

#include "gtest/gtest.h"

namespace base::win {
namespace {

TEST(SystemFunctionTest, FoundOnlyInTheSystemFolder) {
  struct Case {
    const char* name;
    const wchar_t* module;
    const char* function;
    bool found;
  } cases[] = {
      {"a function of a module that is not a known one", L"version.dll", "VerQueryValueW", true},
      {"a function of a loaded module", L"kernel32.dll", "GetTickCount", true},
      {"a function the module lacks", L"version.dll", "NoSuchFunction", false},
      {"a module the system folder lacks", L"ovrin_no_such_module.dll", "Anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is judged by the address alone, since every case's function takes different
    // arguments.
    EXPECT_EQ(c.found, GetSystemFunction(c.module, c.function) != nullptr);
  }
}

TEST(SystemFunctionTest, TheTypedAddressCallsTheSystemsFunction) {
  using GetTickCountFunction = DWORD(WINAPI*)();
  const auto get_tick_count = SystemFunction<GetTickCountFunction>(L"kernel32.dll", "GetTickCount");
  ASSERT_NE(nullptr, get_tick_count);
  const DWORD before = ::GetTickCount();
  const DWORD now = get_tick_count();
  // The unsigned difference stays small even if the tick count wraps between the two calls.
  EXPECT_LE(now - before, 1000u);
}

// Only a module that the process has already loaded is looked in: none is loaded for it.
TEST(SystemFunctionTest, LoadedModuleFunctionLooksOnlyInLoadedModules) {
  using GetCurrentProcessIdFunction = DWORD(WINAPI*)();
  const auto get_id =
      LoadedModuleFunction<GetCurrentProcessIdFunction>(L"kernel32.dll", "GetCurrentProcessId");
  ASSERT_NE(nullptr, get_id);
  EXPECT_EQ(::GetCurrentProcessId(), get_id());
  EXPECT_EQ(nullptr, LoadedModuleFunction<GetCurrentProcessIdFunction>(L"kernel32.dll",
                                                                       "NoSuchFunction"));
  // Precondition: nothing has loaded msimg32.dll, so the lookup below has to find it absent.
  ASSERT_EQ(nullptr, ::GetModuleHandleW(L"msimg32.dll"));
  EXPECT_EQ(nullptr, LoadedModuleFunction<GetCurrentProcessIdFunction>(L"msimg32.dll",
                                                                       "GradientFill"));
  // The failed lookup did not load the module.
  EXPECT_EQ(nullptr, ::GetModuleHandleW(L"msimg32.dll"));
}

}  // namespace
}  // namespace base::win
