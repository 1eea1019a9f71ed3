/*
 * Checks the process-wide key/value store that setup tasks share. It stores strings, UTF-8 paths,
 * 32-bit integers and pointers, each in a slot of its own under a hashed key. Set calls report
 * whether the key was new. A Get that misses leaves its output untouched, except GetFilePath,
 * which empties it. The at-exit manager's teardown is tried in a child process.
 */
#include "TamberSetup/setup_context.h"

#include <string>

#include "base/at_exit.h"
#include "base/hash/fnv1a.h"
#include "base/win/windows_include.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"

namespace setup {
namespace {

// The store lives for the whole test process, so every test uses keys of its own.

TEST(SetupContextTest, SetStringReportsNewKeysAndReplaces) {
  EXPECT_TRUE(SetupContext::SetString("SetupContextTest.Replace", "first"));
  // The second Set replaces the value and returns false, because the key already exists.
  EXPECT_FALSE(SetupContext::SetString("SetupContextTest.Replace", "second"));
  std::string value;
  EXPECT_TRUE(SetupContext::GetString("SetupContextTest.Replace", &value));
  EXPECT_EQ("second", value);

  std::string untouched = "keep";
  // On a miss, GetString returns false and leaves the caller's string as it was.
  EXPECT_FALSE(SetupContext::GetString("SetupContextTest.Missing", &untouched));
  EXPECT_EQ("keep", untouched);
}

TEST(SetupContextTest, PathsAreStoredAsUtf8AndComeBackUnchanged) {
  const base::FilePath path(L"C:\\\x7528\x6237\\Ovrin \x00E9\\\xD83D\xDE00.txt");  // 用户, é, an emoji
  EXPECT_TRUE(SetupContext::SetFilePath("SetupContextTest.Path", path));

  std::string utf8;
  ASSERT_TRUE(SetupContext::GetString("SetupContextTest.Path", &utf8));
  // The surrogate pair at the end must come out as one four-byte UTF-8 sequence, not as two
  // separately encoded halves.
  EXPECT_EQ("C:\\\xE7\x94\xA8\xE6\x88\xB7\\Ovrin \xC3\xA9\\\xF0\x9F\x98\x80.txt", utf8);

  base::FilePath back(L"junk");
  EXPECT_TRUE(SetupContext::GetFilePath("SetupContextTest.Path", &back));
  EXPECT_EQ(path.value(), back.value());

  base::FilePath missing(L"junk");
  EXPECT_FALSE(SetupContext::GetFilePath("SetupContextTest.MissingPath", &missing));
  // GetFilePath empties its output on a miss, unlike the other getters.
  EXPECT_TRUE(missing.empty());
}

TEST(SetupContextTest, IntegersAndStringsLiveApart) {
  EXPECT_TRUE(SetupContext::SetInt("SetupContextTest.Number", 7));
  EXPECT_FALSE(SetupContext::SetInt("SetupContextTest.Number", -3));
  int32_t number = 0;
  EXPECT_TRUE(SetupContext::GetInt("SetupContextTest.Number", &number));
  EXPECT_EQ(-3, number);

  std::string text = "keep";
  // The key exists only in the integer slot, so the string lookup fails and leaves the text
  // unchanged.
  EXPECT_FALSE(SetupContext::GetString("SetupContextTest.Number", &text));
  EXPECT_EQ("keep", text);

  // The same key can hold a string as well, without touching the integer.
  EXPECT_TRUE(SetupContext::SetString("SetupContextTest.Number", "text"));
  // The string Set above reported a new key, yet the integer slot still holds -3.
  EXPECT_TRUE(SetupContext::GetInt("SetupContextTest.Number", &number));
  EXPECT_EQ(-3, number);

  int32_t untouched = 42;
  EXPECT_FALSE(SetupContext::GetInt("SetupContextTest.MissingNumber", &untouched));
  EXPECT_EQ(42, untouched);
}

TEST(SetupContextTest, PointersKeepTheirFullWidth) {
  // This process's own image: above 4 GiB in a 64-bit build.
  const intptr_t module = reinterpret_cast<intptr_t>(::GetModuleHandleW(nullptr));
  EXPECT_TRUE(SetupContext::SetPointer("SetupContextTest.Module", module));
  intptr_t read = 0;
  EXPECT_TRUE(SetupContext::GetPointer("SetupContextTest.Module", &read));
  EXPECT_EQ(module, read);
  int32_t narrow = 5;
  // A pointer stored under a key cannot be read back as a 32-bit integer.
  EXPECT_FALSE(SetupContext::GetInt("SetupContextTest.Module", &narrow));
  EXPECT_EQ(5, narrow);
}

TEST(SetupContextTest, KeysAreKnownOnlyByTheirHash) {
  // The two names hash alike, so the store treats them as one key: the second Set finds it taken
  // and overwrites "one".
  static_assert(base::Fnv1aHash("costarring") == base::Fnv1aHash("liquid"));
  EXPECT_TRUE(SetupContext::SetString("costarring", "one"));
  EXPECT_FALSE(SetupContext::SetString("liquid", "two"));
  std::string value;
  EXPECT_TRUE(SetupContext::GetString("costarring", &value));
  EXPECT_EQ("two", value);
}

// The at-exit manager of the entry point destroys the store; values do not outlive it.
CHILD_ROLE(setup_context_at_exit) {
  {
    // The manager destroys the store when this block ends, so the lookup after it must miss and
    // the role returns 0.
    base::AtExitManager manager;
    if (!SetupContext::SetString("CheckResult", "ResultOK")) return 2;
  }
  std::string value;
  return SetupContext::GetString("CheckResult", &value) ? 1 : 0;
}

TEST(SetupContextTest, AtExitManagerDestroysTheStore) {
  // Runs in a child process, so the destroyed store does not affect the tests in this one.
  EXPECT_EQ(0u, test_support::RunChildRole("setup_context_at_exit", {}));
}

}  // namespace
}  // namespace setup
