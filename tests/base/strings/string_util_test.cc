/*
 * Checks the string helpers by turning every result into narrow text, so one table of named
 * lambdas and expected strings covers parsing, number formatting, splitting, trimming,
 * case-insensitive comparison, conversions and encoding checks. The loop runs each lambda under
 * SCOPED_TRACE, so a failure names its row. A second test feeds every 16-bit unit through
 * TrimWhitespace to pin the exact white-space set. A third tabulates ReplaceAll's returned count
 * together with the edited text.
 */
#include "base/strings/string_util.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Results are rendered as text so that every function fits one table; non-ASCII wide
// units show as {XXXX}.
std::string Show(std::wstring_view text) {
  // Printable ASCII (0x20 to 0x7E) is copied as is, and every other unit becomes four upper-case
  // hex digits in braces; for example, a tab shows as {0009} and U+200B as {200B}.
  std::string shown;
  for (wchar_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      shown.push_back(static_cast<char>(unit));
    } else {
      // Eight bytes hold a brace, four digits, a brace and the terminator; four digits cover every
      // unit because Windows wchar_t is 16 bits.
      char hex[8];
      std::snprintf(hex, sizeof(hex), "{%04X}", static_cast<unsigned>(unit));
      shown += hex;
    }
  }
  return shown;
}

std::string Show(bool value) { return value ? "true" : "false"; }

std::string ParseInt(std::string_view text) {
  int value = -7;  // must be overwritten in every case
  const bool ok = StringToInt(text, &value);
  // Renders the value and then the success flag; for example, "12a" gives "12 false". The rows
  // show that StringToInt still stores the digits it parsed, or a clamped limit on overflow, when
  // it reports failure.
  return std::to_string(value) + " " + Show(ok);
}

std::string Split(std::string_view text) {
  // Starting with a stale piece shows whether SplitString clears the output first; no expected row
  // contains it, so it must.
  std::vector<std::string> pieces = {"stale"};
  SplitString(text, ';', &pieces);
  std::string shown = "[";
  // Pieces are joined with |, so empty pieces show as adjacent bars: "a;;b" gives [a||b] and ";"
  // gives two empty pieces, [|], while empty or blank text gives no pieces, [].
  for (size_t i = 0; i < pieces.size(); ++i) shown += (i ? "|" : "") + pieces[i];
  return shown + "]";
}

// actual is a deferred call, so each row is evaluated inside the loop under its own SCOPED_TRACE.
struct Case {
  const char* name;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(StringUtilTest, Cases) {
  // Rows are grouped by function. In the StringToInt rows, any text after the valid number (spaces
  // included) makes the result false, and values beyond the int range clamp to INT_MAX or INT_MIN.
  const Case cases[] = {
      {"StringToInt digits", [] { return ParseInt("123"); }, "123 true"},
      {"StringToInt leading space", [] { return ParseInt(" 123"); }, "123 false"},
      {"StringToInt leading tab and newline", [] { return ParseInt("\t\n5"); }, "5 false"},
      {"StringToInt trailing letter", [] { return ParseInt("12a"); }, "12 false"},
      {"StringToInt trailing space", [] { return ParseInt("12 "); }, "12 false"},
      {"StringToInt plus", [] { return ParseInt("+5"); }, "5 true"},
      {"StringToInt minus", [] { return ParseInt("-42"); }, "-42 true"},
      {"StringToInt lone minus", [] { return ParseInt("-"); }, "0 false"},
      {"StringToInt lone plus", [] { return ParseInt("+"); }, "0 false"},
      {"StringToInt empty", [] { return ParseInt(""); }, "0 false"},
      {"StringToInt blank", [] { return ParseInt("  "); }, "0 false"},
      {"StringToInt letters", [] { return ParseInt("x1"); }, "0 false"},
      {"StringToInt double sign", [] { return ParseInt("--1"); }, "0 false"},
      {"StringToInt largest", [] { return ParseInt("2147483647"); }, "2147483647 true"},
      {"StringToInt smallest", [] { return ParseInt("-2147483648"); }, "-2147483648 true"},
      {"StringToInt one above largest", [] { return ParseInt("2147483648"); }, "2147483647 false"},
      {"StringToInt one below smallest", [] { return ParseInt("-2147483649"); }, "-2147483648 false"},
      {"StringToInt overflow", [] { return ParseInt("99999999999"); }, "2147483647 false"},
      {"StringToInt negative overflow", [] { return ParseInt("-99999999999"); }, "-2147483648 false"},
      {"StringToInt leading zeros", [] { return ParseInt("007"); }, "7 true"},
      {"StringToInt embedded NUL", [] { return ParseInt(std::string_view("4\0" "2", 3)); }, "4 false"},

      {"IntToWide zero", [] { return Show(IntToWide(0)); }, "0"},
      {"IntToWide negative", [] { return Show(IntToWide(-305)); }, "-305"},
      {"IntToWide smallest", [] { return Show(IntToWide(INT_MIN)); }, "-2147483648"},
      {"IntToWide largest", [] { return Show(IntToWide(INT_MAX)); }, "2147483647"},
      {"UintToWide largest", [] { return Show(UintToWide(UINT_MAX)); }, "4294967295"},
      {"UintToWide ten", [] { return Show(UintToWide(10)); }, "10"},
      {"IntToString smallest", [] { return IntToString(INT_MIN); }, "-2147483648"},
      {"IntToString positive", [] { return IntToString(1012); }, "1012"},

      {"SplitString trims pieces", [] { return Split("a; b ;c"); }, "[a|b|c]"},
      {"SplitString empty text", [] { return Split(""); }, "[]"},
      {"SplitString blank text", [] { return Split(" \t"); }, "[]"},
      {"SplitString empty middle", [] { return Split("a;;b"); }, "[a||b]"},
      {"SplitString trailing separator", [] { return Split("a;"); }, "[a|]"},
      {"SplitString lone separator", [] { return Split(";"); }, "[|]"},
      {"SplitString leading separator", [] { return Split(";a"); }, "[|a]"},
      {"SplitString inner blanks kept", [] { return Split(" a b ; c"); }, "[a b|c]"},
      {"SplitString all six blanks", [] { return Split("\t\n\v\f\r x\t\n\v\f\r "); }, "[x]"},

      {"TrimWhitespace ideographic and no-break space",
       [] { return Show(TrimWhitespace(L"\x3000" L"a b\x00A0")); }, "a b"},
      {"TrimWhitespace all blank", [] { return Show(TrimWhitespace(L" \x2028\t")); }, ""},
      {"TrimWhitespace keeps zero-width space", [] { return Show(TrimWhitespace(L"\x200B" L"a")); },
       "{200B}a"},
      {"TrimWhitespaceNarrow", [] { return TrimWhitespaceNarrow("\r\n a \v"); }, "a"},
      {"TrimWhitespaceNarrow keeps no-break byte", [] { return TrimWhitespaceNarrow("\xA0" "a"); },
       "\xA0" "a"},

      {"StartsWithIgnoreCase mixed case", [] { return Show(StartsWithIgnoreCase(L"C:\\Program", L"c:\\pro")); },
       "true"},
      {"StartsWithIgnoreCase prefix longer", [] { return Show(StartsWithIgnoreCase(L"ab", L"abc")); },
       "false"},
      {"StartsWithIgnoreCase empty prefix", [] { return Show(StartsWithIgnoreCase(L"", L"")); }, "true"},
      {"StartsWithIgnoreCase differs", [] { return Show(StartsWithIgnoreCase(L"abd", L"ABC")); }, "false"},
      {"StartsWithIgnoreCase non-ASCII compared as is",
       [] { return Show(StartsWithIgnoreCase(L"\x8D44" L"x", L"\x8D44")); }, "true"},
      {"EqualsIgnoreCase mixed case", [] { return Show(EqualsIgnoreCase(L"C:\\Ovrin", L"c:\\OVRIN")); },
       "true"},
      {"EqualsIgnoreCase other length", [] { return Show(EqualsIgnoreCase(L"abc", L"ab")); }, "false"},
      // As Windows compares names: letters beyond ASCII fold too.
      {"EqualsIgnoreCase non-ASCII letters fold", [] { return Show(EqualsIgnoreCase(L"\x00C9t\x00C9", L"\x00E9t\x00E9")); },
       "true"},
      {"EqualsIgnoreCase differs", [] { return Show(EqualsIgnoreCase(L"abd", L"ABC")); }, "false"},

      {"EqualsLowerAscii folds upper case", [] { return Show(EqualsLowerAscii(L"TeMp", "temp")); }, "true"},
      {"EqualsLowerAscii longer text", [] { return Show(EqualsLowerAscii(L"temps", "temp")); }, "false"},
      {"EqualsLowerAscii shorter text", [] { return Show(EqualsLowerAscii(L"tem", "temp")); }, "false"},
      {"EqualsLowerAscii high unit with same low byte",
       [] { return Show(EqualsLowerAscii(L"\x0174", "t")); }, "false"},

      {"ASCIIToWide", [] { return Show(ASCIIToWide("Setup_Main")); }, "Setup_Main"},
      {"WideToASCII", [] { return WideToASCII(L"FILE"); }, "FILE"},

      {"IsStringASCII narrow", [] { return Show(IsStringASCII("abc\x7F")); }, "true"},
      {"IsStringASCII narrow high byte", [] { return Show(IsStringASCII("ab\x80")); }, "false"},
      {"IsStringASCII wide", [] { return Show(IsStringASCII(L"ab\x0100")); }, "false"},
      {"IsStringUTF8 valid", [] { return Show(IsStringUTF8("\xE8\xB5\x84")); }, "true"},
      {"IsStringUTF8 over-long", [] { return Show(IsStringUTF8("\xC0\x80")); }, "false"},
      {"IsStringUTF8 cut off", [] { return Show(IsStringUTF8("\xE8\xB5")); }, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.actual());
  }
}

// Exactly the 27 units of the set are white space; a missing or extra member would
// change how paths and command-line arguments are trimmed.
TEST(StringUtilTest, WhitespaceSetIsExact) {
  // Eleven scattered units; the two loops below add 0x09 to 0x0D (five) and 0x2000 to 0x200A
  // (eleven), making 27.
  std::vector<wchar_t> expected = {0x0020, 0x0085, 0x00A0, 0x1680, 0x180E, 0x200C, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000};
  for (wchar_t unit = 0x0009; unit <= 0x000D; ++unit) expected.push_back(unit);
  for (wchar_t unit = 0x2000; unit <= 0x200A; ++unit) expected.push_back(unit);
  ASSERT_EQ(27u, expected.size());

  size_t found = 0;
  // The counter is unsigned rather than wchar_t because a 16-bit unit would wrap from 0xFFFF to 0
  // and the loop would never end.
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const wchar_t unit = static_cast<wchar_t>(value);
    // The unit is placed on both sides of x, so it counts as white space only if trimming removes
    // it from both ends and leaves exactly x.
    const std::wstring text = std::wstring(1, unit) + L"x" + std::wstring(1, unit);
    const bool blank = TrimWhitespace(text) == L"x";
    if (blank) ++found;
    EXPECT_EQ(std::find(expected.begin(), expected.end(), unit) != expected.end(), blank)
        << "unit " << value;
  }
  // The total restates the 27 from TrimWhitespace's side, independently of the expected list.
  EXPECT_EQ(27u, found);
}

TEST(ReplaceAllTest, ReplacesLeftToRight) {
  struct ReplaceCase {
    const char* name;
    const wchar_t* text;
    const wchar_t* search;
    const wchar_t* replacement;
    const wchar_t* expected;
    int count;
  };
  // Rows show that the scan resumes after each inserted replacement: replacing "a" with "aa" in
  // a-a ends as aa-aa rather than growing again. "aaa" with search "aa" matches only once, left to
  // right. An empty search replaces nothing and returns 0.
  const ReplaceCase cases[] = {
      {"twice", L"[ProductName] \x662F [ProductName]", L"[ProductName]", L"Ovrin",
       L"Ovrin \x662F Ovrin", 2},
      {"replacement holds the search text", L"a-a", L"a", L"aa", L"aa-aa", 2},
      {"overlapping occurrences", L"aaa", L"aa", L"b", L"ba", 1},
      {"empty replacement", L"a\\nb\\nc", L"\\n", L"", L"abc", 2},
      {"not found", L"abc", L"x", L"y", L"abc", 0},
      {"empty search", L"abc", L"", L"x", L"abc", 0},
      {"empty text", L"", L"a", L"b", L"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per row, because ReplaceAll edits the string it is given through the pointer.
    std::wstring text = c.text;
    EXPECT_EQ(c.count, ReplaceAll(&text, c.search, c.replacement));
    EXPECT_EQ(std::wstring(c.expected), text);
  }
}

}  // namespace
}  // namespace base
