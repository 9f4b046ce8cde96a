// Bounds-checked reading of the little-endian records of a .res image.
#include "resources/byte_reader.h"

namespace host {

// Like the other fixed-size reads, it checks before touching anything, so a refused read leaves
// both the offset and *out as they were.
bool ByteReader::U8(std::uint8_t* out) {
  if (Remaining() < 1) return false;
  *out = data_[offset_];
  offset_ += 1;
  return true;
}

// Low byte first: the bytes 34 12 give 0x1234.
bool ByteReader::U16(std::uint16_t* out) {
  if (Remaining() < 2) return false;
  *out = static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
  offset_ += 2;
  return true;
}

bool ByteReader::I16(std::int16_t* out) {
  std::uint16_t bits = 0;
  if (!U16(&bits)) return false;
  *out = static_cast<std::int16_t>(bits);
  return true;
}

// Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as an int would
// reach the sign bit.
bool ByteReader::U32(std::uint32_t* out) {
  if (Remaining() < 4) return false;
  *out = static_cast<std::uint32_t>(data_[offset_]) |
         (static_cast<std::uint32_t>(data_[offset_ + 1]) << 8) |
         (static_cast<std::uint32_t>(data_[offset_ + 2]) << 16) |
         (static_cast<std::uint32_t>(data_[offset_ + 3]) << 24);
  offset_ += 4;
  return true;
}

bool ByteReader::Bytes(std::size_t count, std::vector<unsigned char>* out) {
  if (Remaining() < count) return false;
  out->assign(data_ + offset_, data_ + offset_ + count);
  offset_ += count;
  return true;
}

// The count is compared with what remains instead of being added to the offset, so a huge count
// cannot wrap round and pass.
bool ByteReader::Skip(std::size_t count) {
  if (Remaining() < count) return false;
  offset_ += count;
  return true;
}

// At offset 5 it skips 3 bytes; at offset 8 the outer remainder turns 4 into 0 and nothing is
// skipped.
bool ByteReader::AlignDword() { return Skip((4 - offset_ % 4) % 4); }

// When the terminator is missing it answers false with the units read so far in *out and the
// offset moved past them.
bool ByteReader::Text(std::wstring* out) {
  out->clear();
  std::uint16_t unit = 0;
  for (;;) {
    if (!U16(&unit)) return false;
    if (unit == 0) return true;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // The next unit is only peeked at. If it is no low surrogate the offset stays, and the next
    // round reads it as a unit of its own.
    if (high && Remaining() >= 2) {
      const std::uint16_t low =
          static_cast<std::uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        offset_ += 2;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which fits one wchar_t where
        // that type has 32 bits.
        out->push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        continue;
      }
    }
    // A lone surrogate is kept as the unit it is.
    out->push_back(static_cast<wchar_t>(unit));
  }
}

bool ByteReader::NameOrOrdinal(ResourceId* out) {
  if (Remaining() < 2) return false;
  // Peeked at, because without the marker these two bytes are already the first unit of the text.
  if (data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
    offset_ += 2;
    std::uint16_t ordinal = 0;
    if (!U16(&ordinal)) return false;
    *out = ResourceId::Ordinal(ordinal);
    return true;
  }
  std::wstring text;
  if (!Text(&text)) return false;
  *out = ResourceId::Name(std::move(text));
  return true;
}

std::string TruncationError(const std::string& what, const std::string& where,
                            const ByteReader& reader) {
  return what + " runs past the end of " + where + " at offset " +
         std::to_string(reader.Offset());
}

std::string Describe(const ResourceId& id) {
  if (id.is_ordinal) return std::to_string(id.ordinal);
  std::string narrow = "\"";
  // Anything outside printable ASCII becomes a question mark, which keeps messages plain whatever
  // the name holds.
  for (wchar_t c : id.name) narrow.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return narrow + "\"";
}

}  // namespace host
