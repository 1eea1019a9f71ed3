/*
 * Helpers for narrow ASCII and wide text: conversion, decimal formatting and parsing of int,
 * splitting, trimming, case-insensitive comparison and replacement. Narrow whitespace is the six
 * characters of kNarrowWhitespace, and wide whitespace is the set that IsUnicodeWhitespace
 * accepts.
 */
#include "base/strings/string_util.h"

#include "base/win/windows_include.h"

#include <cctype>
#include <climits>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr char kNarrowWhitespace[] = "\t\n\v\f\r ";

// The smallest int has no positive counterpart, so the digits come from the unsigned
// magnitude.
template <typename Char>
std::basic_string<Char> DecimalText(unsigned int magnitude, bool negative) {
  // Sixteen units hold the longest result, which is a minus sign and ten digits. The digits are
  // written from the end backward.
  Char digits[16];
  Char* end = digits + sizeof(digits) / sizeof(digits[0]);
  Char* begin = end;
  do {
    *--begin = static_cast<Char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--begin = static_cast<Char>('-');
  return std::basic_string<Char>(begin, end);
}

unsigned int Magnitude(int value) {
  // The negation is done in unsigned arithmetic: for INT_MIN, 0u - 2147483648u is 2147483648u, a
  // value no int can hold.
  return value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
}

bool IsNarrowWhitespace(char c) {
  return std::string_view(kNarrowWhitespace).find(c) != std::string_view::npos;
}

}  // namespace

std::wstring ASCIIToWide(std::string_view input) {
  ASSERT_DEBUG(IsStringASCII(input));
  std::wstring output;
  output.reserve(input.size());
  for (char c : input) output.push_back(static_cast<unsigned char>(c));
  return output;
}

std::string WideToASCII(std::wstring_view input) {
  ASSERT_DEBUG(IsStringASCII(input));
  std::string output;
  output.reserve(input.size());
  // Only the low byte of each unit is kept, which leaves ASCII input unchanged.
  for (wchar_t unit : input) output.push_back(static_cast<char>(unit & 0xFF));
  return output;
}

std::wstring IntToWide(int value) { return DecimalText<wchar_t>(Magnitude(value), value < 0); }

std::wstring UintToWide(unsigned int value) { return DecimalText<wchar_t>(value, false); }

std::string IntToString(int value) { return DecimalText<char>(Magnitude(value), value < 0); }

bool StringToInt(std::string_view input, int* output) {
  bool valid = true;
  size_t i = 0;
  // Leading whitespace is skipped and the number is still parsed, but the result is then false.
  while (i < input.size() && std::isspace(static_cast<unsigned char>(input[i]))) {
    valid = false;
    ++i;
  }
  bool negative = false;
  if (i < input.size() && (input[i] == '+' || input[i] == '-')) {
    negative = input[i] == '-';
    ++i;
  }
  *output = 0;
  // Empty input or a lone sign gives 0 and false.
  if (i == input.size()) return false;

  int value = 0;
  // Negative numbers are built downward from zero so that INT_MIN can be reached. A non-digit
  // stops parsing and leaves the digits so far in output, overflow clamps to INT_MIN or INT_MAX,
  // and both return false. For example, "-2147483648" gives INT_MIN and true, while "2147483648"
  // gives INT_MAX and false.
  for (; i < input.size(); ++i) {
    const char c = input[i];
    if (c < '0' || c > '9') {
      *output = value;
      return false;
    }
    const int digit = c - '0';
    if (negative) {
      // Division truncates toward zero, so this is the smallest value that still fits.
      if (value < (INT_MIN + digit) / 10) {
        *output = INT_MIN;
        return false;
      }
      value = value * 10 - digit;
    } else {
      if (value > (INT_MAX - digit) / 10) {
        *output = INT_MAX;
        return false;
      }
      value = value * 10 + digit;
    }
  }
  *output = value;
  return valid;
}

void SplitString(std::string_view text, char separator, std::vector<std::string>* output) {
  ASSERT_DEBUG_LT(static_cast<unsigned char>(separator), 0x7F);
  output->clear();
  size_t begin = 0;
  // The loop runs up to i == size so that the last piece is taken as well. For example, "a, b,"
  // gives "a", "b" and a final empty piece, while "" or "  " gives no pieces.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i != text.size() && text[i] != separator) continue;
    std::string piece = TrimWhitespaceNarrow(text.substr(begin, i - begin));
    // Empty or all-blank text is no list at all rather than one empty piece.
    if (i == text.size() && piece.empty() && output->empty()) break;
    output->push_back(std::move(piece));
    begin = i + 1;
  }
}

bool IsUnicodeWhitespace(wchar_t unit) {
  switch (unit) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x180E: case 0x200C: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0x0020:
      return true;
    default:
      // Also accepts tab through carriage return (0x09 to 0x0D) and the spaces U+2000 to U+200A.
      return (unit >= 0x0009 && unit <= 0x000D) || (unit >= 0x2000 && unit <= 0x200A);
  }
}

void TrimWhitespace(std::wstring_view input, std::wstring* output) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && IsUnicodeWhitespace(input[begin])) ++begin;
  while (end > begin && IsUnicodeWhitespace(input[end - 1])) --end;
  // The input may view the output's own buffer.
  std::wstring trimmed(input.substr(begin, end - begin));
  output->swap(trimmed);
}

std::wstring TrimWhitespace(std::wstring_view input) {
  std::wstring output;
  TrimWhitespace(input, &output);
  return output;
}

void TrimWhitespaceNarrow(std::string_view input, std::string* output) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && IsNarrowWhitespace(input[begin])) ++begin;
  while (end > begin && IsNarrowWhitespace(input[end - 1])) --end;
  std::string trimmed(input.substr(begin, end - begin));
  output->swap(trimmed);
}

std::string TrimWhitespaceNarrow(std::string_view input) {
  std::string output;
  TrimWhitespaceNarrow(input, &output);
  return output;
}

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  // Strings of different lengths are never equal here, so the system comparison runs only when the
  // lengths match.
  if (a.size() != b.size()) return false;
  // CSTR_EQUAL (2) when equal, 0 on failure.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool StartsWithIgnoreCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsLowerAscii(std::wstring_view text, std::string_view lower_ascii) {
  if (text.size() != lower_ascii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t unit = text[i];
    // Only text is folded, and only A to Z, so lower_ascii must already be lower case: an
    // upper-case letter in it never matches.
    if (unit >= L'A' && unit <= L'Z') unit += L'a' - L'A';
    if (unit != static_cast<unsigned char>(lower_ascii[i])) return false;
  }
  return true;
}

int ReplaceAll(std::wstring* text, std::wstring_view search, std::wstring_view replacement) {
  // An empty search would match at every position, so nothing is replaced.
  if (search.empty()) return 0;
  int count = 0;
  size_t position = 0;
  while ((position = text->find(search, position)) != std::wstring::npos) {
    text->replace(position, search.size(), replacement);
    // The search resumes after the inserted text, so text inside a replacement is never matched
    // again: replacing "a" with "aa" in "aa" gives "aaaa" and 2.
    position += replacement.size();
    ++count;
  }
  return count;
}

bool IsStringUTF8(std::string_view input) {
  std::wstring ignored;
  // The input is valid UTF-8 exactly when the conversion succeeds, and the converted text is
  // discarded.
  return UTF8ToWide(input, &ignored);
}

bool IsStringASCII(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

bool IsStringASCII(std::wstring_view input) {
  for (wchar_t unit : input) {
    if (unit > 0x7F) return false;
  }
  return true;
}

}  // namespace base
