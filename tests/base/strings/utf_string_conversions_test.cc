/*
 * Table-drives UTF8ToWide and WideToUTF8: each row gives the input, the exact output and the
 * validity flag the call must return. Invalid input still yields output, with U+FFFD in place of
 * each bad sequence, so both the flag and the text are checked. A last test converts sample text
 * with the system's CP_UTF8 conversions and requires the helpers to give the same results.
 */
#include "base/strings/utf_string_conversions.h"

#include "base/win/windows_include.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

struct Utf8ToWideCase {
  const char* name;
  std::string input;
  std::wstring expected;
  bool valid;
};

TEST(UtfStringConversionsTest, UTF8ToWide) {
  // The rows show that a sequence cut short, whether by the end or by a non-continuation byte,
  // becomes a single U+FFFD and the following byte is decoded on its own. FE and FF each get their
  // own U+FFFD.
  const Utf8ToWideCase cases[] = {
      {"ascii", "abc", L"abc", true},
      {"empty", "", L"", true},
      {"two byte", "\xC3\xA9", L"\x00E9", true},
      {"three byte", "\xE8\xB5\x84", L"\x8D44", true},
      {"supplementary", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", true},
      {"over-long C0 80", "\xC0\x80", L"\xFFFD", false},
      {"over-long three byte", "\xE0\x80\xAF", L"\xFFFD", false},
      {"stray continuation", "a\x80z", L"a\xFFFDz", false},
      {"cut off at end", "a\xE8\xB5", L"a\xFFFD", false},
      {"missing continuation", "\xE8\xB5z", L"\xFFFDz", false},
      {"surrogate code point", "\xED\xA0\x80", L"\xFFFD", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD", false},
      {"five-byte form", "\xF8\x88\x80\x80\x80x", L"\xFFFDx", false},
      {"FE and FF", "\xFE\xFF", L"\xFFFD\xFFFD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring out;
    // The flag is false for every row whose output holds U+FFFD, yet out is still compared in
    // full.
    EXPECT_EQ(c.valid, UTF8ToWide(c.input, &out));
    EXPECT_EQ(c.expected, out);
  }
}

struct WideToUtf8Case {
  const char* name;
  std::wstring input;
  std::string expected;
  bool valid;
};

TEST(UtfStringConversionsTest, WideToUTF8) {
  const WideToUtf8Case cases[] = {
      {"ascii", L"abc", "abc", true},
      {"cjk", L"\x8D44\x6E90", "\xE8\xB5\x84\xE6\xBA\x90", true},
      {"pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {"lone low surrogate", L"\xDC00", "\xEF\xBF\xBD", false},
      {"lone high surrogate at end", L"a\xD800", "a\xEF\xBF\xBD", false},
      {"high surrogate before text", L"\xD800z", "\xEF\xBF\xBDz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(c.valid, WideToUTF8(c.input, &out));
    EXPECT_EQ(c.expected, out);
  }
}

// On valid text the conversions agree with the system's own.
TEST(UtfStringConversionsTest, AgreesWithSystemOnValidText) {
  const std::wstring samples[] = {L"C:\\Program Files\\Kelvane\\Ovrin", L"\x8D44\x6E90\x83B7\x53D6",
                                  L"\xD83D\xDE00 mixed \x00E9\x00DF", L""};
  for (const auto& wide : samples) {
    char buffer[256] = {};
    // The buffer is large enough for the samples; for the empty sample the call returns 0, so
    // system_utf8 is empty and the helpers must give empty results too.
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), buffer,
                                      sizeof(buffer), nullptr, nullptr);
    std::string system_utf8(buffer, bytes);
    // The one-argument forms return the converted text directly.
    EXPECT_EQ(system_utf8, WideToUTF8(wide));
    wchar_t wide_buffer[256] = {};
    int units = ::MultiByteToWideChar(CP_UTF8, 0, system_utf8.data(), static_cast<int>(system_utf8.size()),
                                      wide_buffer, 256);
    EXPECT_EQ(std::wstring(wide_buffer, units), UTF8ToWide(system_utf8));
  }
}

}  // namespace
}  // namespace base
