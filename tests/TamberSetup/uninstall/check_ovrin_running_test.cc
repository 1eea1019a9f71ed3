#include "TamberSetup/uninstall/check_ovrin_running.h"

#include <string>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "gtest/gtest.h"
#include "tests/support/fixture_process.h"

namespace uninstall {
namespace {

// The process-wide silent flag for one case; the other tests expect it off.
class ScopedSilent {
 public:
  explicit ScopedSilent(bool silent) {
    if (silent) setup::SetSilentUninstall();
  }
  ~ScopedSilent() { setup::SetupContext::SetInt(setup::kSilentKey, 0); }
};

TEST(CheckOvrinRunningTest, EndsTheProtectionOnlyWhenTheUninstallGoesOn) {
  struct Case {
    const char* name;
    const wchar_t* product_set;  // the fixture set of a running Ovrin.exe, or none
    bool silent;
    const char* result;
    setup::RemovalOutcomeKind outcome;  // recorded by this run
  } cases[] = {
      {"no product process", nullptr, false, "ResultOK", setup::RemovalOutcomeKind::kUndecided},
      {"a program of that name from another maker", L"other", false, "ResultOK",
       setup::RemovalOutcomeKind::kUndecided},
      // Without a screen the box cannot be shown, which is no Retry: as if cancelled.
      {"the product runs", L"kelvane", false, "ResultCancel", setup::RemovalOutcomeKind::kUndecided},
      {"silent, no product process", nullptr, true, "ResultOK",
       setup::RemovalOutcomeKind::kUndecided},
      // Stops without asking; the product and its protection stay untouched.
      {"silent, the product runs", L"kelvane", true, "ResultCancel",
       setup::RemovalOutcomeKind::kProductRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedSilent silent(c.silent);
    setup::ResetRemovalOutcomeForTesting();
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
    EXPECT_EQ(c.outcome, setup::GetRemovalOutcome().kind);
    if (result == "ResultOK") {
      EXPECT_TRUE(protection.EndsSoon());
    } else {
      EXPECT_TRUE(protection.Running());
      EXPECT_TRUE(product.Running());
    }
  }
}

}  // namespace
}  // namespace uninstall
