/*
 * Converts between UTF-16 wide text and UTF-8, one code point at a time, writing U+FFFD for
 * anything that cannot be decoded and returning false if that happened. WideToUTF8 pairs
 * surrogates and hands each code point to AppendUTF8. UTF8ToWide uses SequenceLength and kMinimum
 * to reject truncated, over-long, out-of-range and surrogate sequences, then hands each code point
 * to AppendUTF16. The returning overloads call the pointer forms and drop the flag.
 */
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes in one to four bytes; for example U+00E9 gives 0xC0|3 and 0x80|0x29, that is C3 A9.
// Callers pass at most 0x10FFFF.
void AppendUTF8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Above 0xFFFF a surrogate pair is written; for example U+1F600 minus 0x10000 is 0xF600, giving
// 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
void AppendUTF16(char32_t cp, std::wstring* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence that a lead byte announces; 1 for bytes that cannot lead.
// C0 and C1 announce two bytes and are over-long; F8 to FD announce the old five- and
// six-byte forms, which always lie above U+10FFFF.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 1;
}

}  // namespace

bool WideToUTF8(std::wstring_view input, std::string* output) {
  output->clear();
  output->reserve(input.size());
  bool valid = true;
  for (size_t i = 0; i < input.size(); ++i) {
    // The cast through char16_t keeps each unit unsigned and 16 bits wide.
    char32_t unit = static_cast<char16_t>(input[i]);
    // Only a high surrogate directly followed by a low surrogate is combined; the index then skips
    // the low one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < input.size()) {
      char32_t next = static_cast<char16_t>(input[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUTF8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), output);
        ++i;
        continue;
      }
    }
    // A surrogate left over here has no partner: a lone low one, or a high one not followed by a
    // low one.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = kReplacement;
      valid = false;
    }
    AppendUTF8(unit, output);
  }
  return valid;
}

std::string WideToUTF8(std::wstring_view input) {
  std::string output;
  WideToUTF8(input, &output);
  return output;
}

bool UTF8ToWide(std::string_view input, std::wstring* output) {
  // The smallest code point each sequence length may carry, indexed by length; a smaller value is
  // over-long, as C0 80 decodes to 0, below 0x80.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  output->clear();
  output->reserve(input.size());
  bool valid = true;
  size_t i = 0;
  while (i < input.size()) {
    const unsigned char lead = static_cast<unsigned char>(input[i]);
    if (lead < 0x80) {
      output->push_back(lead);
      ++i;
      continue;
    }
    const int length = SequenceLength(lead);
    ++i;
    if (length == 1) {  // a stray continuation byte, FE or FF
      output->push_back(static_cast<wchar_t>(kReplacement));
      valid = false;
      continue;
    }
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = lead & (0x7F >> length);
    int taken = 1;
    // Stops at the first byte that is not a continuation and leaves it to start the next sequence,
    // so a truncated sequence gives one U+FFFD and the next character still decodes.
    while (taken < length && i < input.size() &&
           IsContinuation(static_cast<unsigned char>(input[i]))) {
      cp = (cp << 6) | (static_cast<unsigned char>(input[i]) & 0x3F);
      ++taken;
      ++i;
    }
    // Complete five- and six-byte forms always exceed 0x10FFFF, so they are replaced here too, as
    // are encoded surrogate code points.
    if (taken < length || cp < kMinimum[length] || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      output->push_back(static_cast<wchar_t>(kReplacement));
      valid = false;
      continue;
    }
    AppendUTF16(cp, output);
  }
  return valid;
}

std::wstring UTF8ToWide(std::string_view input) {
  std::wstring output;
  UTF8ToWide(input, &output);
  return output;
}

}  // namespace base
