// UUID parsing and formatting in the registry form.
#include "text/uuid.h"

#include <cstring>
#include <cwchar>

namespace geo {
namespace {

// Turns UUID text into the struct and back, and compares two UUIDs. Both UuidFromString overloads
// measure their text and hand it to one parse template, which strips the braces, lets parse_bare
// gather 16 bytes in text order and then assembles the fields from them. Failure at any step gives
// kNilUuid, so a caller can't tell bad text from a written nil UUID. The equality and order
// operators rest on compare.
constexpr std::size_t kBareLength = 36;     // 32 digits and 4 hyphens
constexpr std::size_t kBracedLength = 38;
// Where the hyphens of the bare form stand.
constexpr std::size_t kHyphens[] = {8, 13, 18, 23};

int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool is_hyphen_place(std::size_t i) {
  for (std::size_t h : kHyphens)
    if (i == h) return true;
  return false;
}

// Reads the 16 bytes of the bare form into bytes, in text order.
template <typename Char>
bool parse_bare(const Char* text, std::uint8_t bytes[16]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kBareLength; ++i) {
    const wchar_t c = static_cast<wchar_t>(text[i]);
    if (is_hyphen_place(i)) {
      if (c != L'-') return false;
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return false;
    // The first digit of a pair overwrites the byte and the second is or-ed in, so the array needs
    // no clearing: "6B" gives 0x60, then 0x6B.
    bytes[n / 2] = static_cast<std::uint8_t>((n % 2 == 0) ? v << 4 : bytes[n / 2] | v);
    ++n;
  }
  return true;
}

template <typename Char>
Uuid parse(const Char* text, std::size_t length) {
  if (text == nullptr) return kNilUuid;
  if (length == kBracedLength) {
    if (text[0] != '{' || text[kBracedLength - 1] != '}') return kNilUuid;
    ++text;
  } else if (length != kBareLength) {
    return kNilUuid;
  }
  std::uint8_t b[16];
  if (!parse_bare(text, b)) return kNilUuid;
  Uuid id;
  // Built by shifts so the result does not depend on the machine's byte order: bytes 12 34 56 78
  // become 0x12345678.
  id.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
             (std::uint32_t{b[2]} << 8) | b[3];
  id.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  id.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(id.Data4, b + 8, 8);
  return id;
}

// Goes field by field because a memcmp of the whole struct would, on a little-endian machine,
// weigh the low byte of Data1 first and break the text order.
int compare(const Uuid& a, const Uuid& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1 ? -1 : 1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2 ? -1 : 1;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3 ? -1 : 1;
  return std::memcmp(a.Data4, b.Data4, 8);
}

}  // namespace

bool operator==(const Uuid& a, const Uuid& b) { return compare(a, b) == 0; }
bool operator!=(const Uuid& a, const Uuid& b) { return compare(a, b) != 0; }
bool operator<(const Uuid& a, const Uuid& b) { return compare(a, b) < 0; }
bool UuidIsNil(const Uuid& id) { return id == kNilUuid; }

Uuid UuidFromString(const wchar_t* text) {
  return parse(text, text != nullptr ? std::wcslen(text) : 0);
}

Uuid UuidFromString(const char* text) {
  return parse(text, text != nullptr ? std::strlen(text) : 0);
}

std::wstring UuidToString(const Uuid& id) {
  // 8+4+4+4+12 digits and 4 hyphens fill 36 places, and the extra one holds the terminating zero
  // that swprintf needs room for.
  wchar_t text[kBareLength + 1];
  std::swprintf(text, kBareLength + 1,
                L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

}  // namespace geo
