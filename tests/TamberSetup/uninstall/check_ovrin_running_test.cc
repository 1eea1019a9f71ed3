#include "TamberSetup/uninstall/check_ovrin_running.h"

#include <string>

#include "TamberSetup/setup_context.h"
#include "gtest/gtest.h"
#include "tests/support/fixture_process.h"

namespace uninstall {
namespace {

TEST(CheckOvrinRunningTest, EndsTheProtectionOnlyWhenTheUninstallGoesOn) {
  struct Case {
    const char* name;
    const wchar_t* product_set;  // the fixture set of a running Ovrin.exe, or none
    const char* result;
  } cases[] = {
      {"no product process", nullptr, "ResultOK"},
      {"a program of that name from another maker", L"other", "ResultOK"},
      // Without a screen the box cannot be shown, which is no Retry: as if cancelled.
      {"the product runs", L"kelvane", "ResultCancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FixtureProcess product;
    if (c.product_set) {
      ASSERT_TRUE(product.Start(c.product_set, L"Ovrin.exe"));
    }
    test_support::FixtureProcess protection;
    ASSERT_TRUE(protection.Start(L"kelvane", L"ovrinprotect.exe"));

    setup::SetupContext::SetString("CheckResult", "unset");
    CheckOvrinRunning().Run(nullptr);

    std::string result;
    EXPECT_TRUE(setup::SetupContext::GetString("CheckResult", &result));
    EXPECT_EQ(c.result, result);
    if (result == "ResultOK") {
      EXPECT_TRUE(protection.EndsSoon());
    } else {
      EXPECT_TRUE(protection.Running());
    }
  }
}

}  // namespace
}  // namespace uninstall
