// geo::Uuid, the 16-byte identifier of plug-ins and commands, laid out as
// the platform's GUID so modules may write one as an aggregate:
//   geo::Uuid id = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
#ifndef PELKOR_HOST_UUID_H
#define PELKOR_HOST_UUID_H

#include <cstdint>
#include <string>

namespace geo {

struct Uuid {
  std::uint32_t Data1;  // the first 8 hex digits
  std::uint16_t Data2;  // the next 4
  std::uint16_t Data3;  // the next 4
  std::uint8_t Data4[8];  // the last 4 and 12, two digits a byte
};
static_assert(sizeof(Uuid) == 16, "a UUID is 16 bytes");

constexpr Uuid kNilUuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool operator==(const Uuid& a, const Uuid& b);
bool operator!=(const Uuid& a, const Uuid& b);
// Orders as the texts of the two UUIDs do, so sorted ids read sorted.
bool operator<(const Uuid& a, const Uuid& b);
bool UuidIsNil(const Uuid& id);

// Parses the registry form 8-4-4-4-12 hex digits, in any case, inside a
// pair of braces or none.  Anything else (one brace, spaces, a missing or
// extra digit, null) gives kNilUuid.
Uuid UuidFromString(const wchar_t* text);
Uuid UuidFromString(const char* text);

// The registry form in upper case without braces, e.g.
// "6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D": what UuidFromString reads back.
std::wstring UuidToString(const Uuid& id);

}  // namespace geo

#endif
