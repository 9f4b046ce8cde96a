// Bounds-checked little-endian reading of resource records.  Every read
// answers false instead of passing the end, so a parser built on it never
// reads outside its bytes.
#ifndef PELKOR_HOST_BYTE_READER_H
#define PELKOR_HOST_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace host {

class ByteReader {
 public:
  ByteReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Offset() const { return offset_; }
  std::size_t Remaining() const { return size_ - offset_; }
  bool AtEnd() const { return offset_ == size_; }

  bool U8(std::uint8_t* out);
  bool U16(std::uint16_t* out);
  bool I16(std::int16_t* out);
  bool U32(std::uint32_t* out);
  bool Bytes(std::size_t count, std::vector<unsigned char>* out);
  bool Skip(std::size_t count);
  // Moves to the next multiple of 4 from the start of the bytes; the
  // padding must be there.
  bool AlignDword();
  // A NUL-terminated UTF-16 text; surrogate pairs are joined.
  bool Text(std::wstring* out);
  // 0xFFFF and an ordinal, or a NUL-terminated text (empty when the first
  // unit is 0).
  bool NameOrOrdinal(ResourceId* out);

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// "<what> runs past the end of <where> at offset <n>", for a reader that
// refused a read.
std::string TruncationError(const std::string& what, const std::string& where,
                            const ByteReader& reader);

// A resource name or type for messages: "5" or "\"NAME\"".
std::string Describe(const ResourceId& id);

}  // namespace host

#endif
