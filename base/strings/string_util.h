#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Widens each byte / keeps the low byte of each unit. Meant for ASCII input only.
std::wstring ASCIIToWide(std::string_view input);
std::string WideToASCII(std::wstring_view input);

// Decimal text: a leading "-" for negative numbers, no leading zeros.
std::wstring IntToWide(int value);
std::wstring UintToWide(unsigned int value);
std::string IntToString(int value);

// Parses a decimal int. Always stores what it parsed; returns true only when the whole
// input was an optional sign and digits that fit. Leading white space is skipped but
// makes the result false; overflow clamps to the nearest limit and returns false.
[[nodiscard]] bool StringToInt(std::string_view input, int* output);

// Cuts the text at every separator (below 0x7F) and trims ASCII white space from each
// piece. Empty pieces are kept, except a lone empty piece: empty or all-blank text
// gives nothing. Replaces the output's contents.
void SplitString(std::string_view text, char separator, std::vector<std::string>* output);

// Removes white space from both ends: the Unicode set (27 code units) for wide text,
// "\t\n\v\f\r " for narrow text.
void TrimWhitespace(std::wstring_view input, std::wstring* output);
std::wstring TrimWhitespace(std::wstring_view input);
void TrimWhitespaceNarrow(std::string_view input, std::string* output);
std::string TrimWhitespaceNarrow(std::string_view input);
bool IsUnicodeWhitespace(wchar_t unit);

// Text compared ignoring case as Windows compares file, folder and registry names
// (CompareStringOrdinal, ignoring case): the way every name of the system is compared here.
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);
// True when the text begins with the prefix, compared as EqualsIgnoreCase compares.
bool StartsWithIgnoreCase(std::wstring_view text, std::wstring_view prefix);

// True when the text, with A-Z lowered, equals the lower-case ASCII literal exactly.
bool EqualsLowerAscii(std::wstring_view text, std::string_view lower_ascii);

// Replaces every occurrence of `search` (which must not be empty) from left to right;
// returns how many were replaced. The inserted text is not searched again.
int ReplaceAll(std::wstring* text, std::wstring_view search, std::wstring_view replacement);

// Validity tests for debug checks.
bool IsStringUTF8(std::string_view input);
bool IsStringASCII(std::string_view input);
bool IsStringASCII(std::wstring_view input);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
