#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <string>
#include <string_view>

namespace base {

// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD. Returns false when
// any replacement happened; the output is complete either way.
bool WideToUTF8(std::wstring_view input, std::string* output);
std::string WideToUTF8(std::wstring_view input);

// UTF-8 to UTF-16. Each malformed sequence becomes one U+FFFD. Returns false when any
// replacement happened; the output is complete either way.
bool UTF8ToWide(std::string_view input, std::wstring* output);
std::wstring UTF8ToWide(std::string_view input);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
