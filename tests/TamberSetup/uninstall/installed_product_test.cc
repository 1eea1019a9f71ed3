/*
 * Checks NormalizeFolder against a table of stored folder paths: each stored text is wrapped in a
 * FilePath, normalized and compared with the expected FilePath, and SCOPED_TRACE names whichever
 * case fails.
 */
#include "TamberSetup/uninstall/installed_product.h"

#include "gtest/gtest.h"

namespace setup {
namespace {

TEST(InstalledProductTest, NormalizeFolder) {
  const struct {
    const char* name;
    const wchar_t* stored;
    const wchar_t* normalized;
  } cases[] = {
      {"forward slashes and a trailing one", L"C:/Program Files/Ovrin/", L"C:\\Program Files\\Ovrin"},
      {"several trailing separators", L"C:\\Ovrin\\\\/", L"C:\\Ovrin"},
      {"already normal", L"C:\\Ovrin", L"C:\\Ovrin"},
      {"a drive's root keeps its separator", L"C:/", L"C:\\"},
      {"empty", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A drive root such as "C:/" keeps one separator and comes out "C:\", while any other trailing
    // run of separators is dropped.
    EXPECT_EQ(base::FilePath(c.normalized), NormalizeFolder(base::FilePath(c.stored)));
  }
}

}  // namespace
}  // namespace setup
