// The UTF-8 codec of the stand-in's texts (wchar_t holds a whole code point
// here, so no surrogate pairs arise).
#include "text/utf8.h"

namespace geo {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The range the second byte of a sequence led by lead must fall in; the
// narrowed ranges after E0, ED, F0 and F4 are what rule out overlong forms,
// surrogates and values past U+10FFFF (Unicode's table 3-7).
void second_byte_range(unsigned char lead, unsigned char* low,
                       unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead == 0xE0) *low = 0xA0;
  if (lead == 0xED) *high = 0x9F;
  if (lead == 0xF0) *low = 0x90;
  if (lead == 0xF4) *high = 0x8F;
}

// Continuation bytes a lead byte announces, or -1 when it cannot lead.
int continuation_count(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

void append_utf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::wstring WideFromUtf8(const char* text, std::size_t length) {
  std::wstring out;
  if (text == nullptr) return out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char lead = bytes[i++];
    const int count = continuation_count(lead);
    if (count <= 0) {
      out.push_back(count == 0 ? static_cast<wchar_t>(lead) : kReplacement);
      continue;
    }
    char32_t c = lead & (0x3F >> count);
    unsigned char low, high;
    second_byte_range(lead, &low, &high);
    int taken = 0;
    while (taken < count && i < length && bytes[i] >= low && bytes[i] <= high) {
      c = (c << 6) | (bytes[i++] & 0x3F);
      ++taken;
      low = 0x80;
      high = 0xBF;
    }
    out.push_back(taken == count ? static_cast<wchar_t>(c) : kReplacement);
  }
  return out;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
  std::string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<char32_t>(text[i]);
    const bool scalar = c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
    append_utf8(&out, scalar ? c : char32_t{kReplacement});
  }
  return out;
}

}  // namespace geo
