// What the fuzz harness feeds the exports: a reader that turns the input's
// bytes into choices (an exhausted input reads zeros, which choose the
// valid value), and the tables of boundary and hostile values each field is
// drawn from.
#ifndef PELKOR_FUZZ_VALUES_H
#define PELKOR_FUZZ_VALUES_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pelkor_fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= static_cast<std::uint32_t>(byte()) << (8 * k);
    return value;
  }
  std::int32_t i32() {
    const std::uint32_t bits = u32();
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double raw_double() {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // true in about one choice of sixteen: a null pointer, a faulty flag.
  bool rarely() { return (byte() & 15u) == 15u; }
  bool exhausted() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Choice bytes below this keep the field's valid value; the others index
// the hostile tables.
constexpr std::uint8_t kValidBelow = 0x80;

inline double next_up(double x) { return std::nextafter(x, HUGE_VAL); }
inline double next_down(double x) { return std::nextafter(x, -HUGE_VAL); }

// A double field: its valid value, or one of the values next to it and to
// the kernel's limits, an infinity, a NaN, an extreme or a denormal, or raw
// bits from the input.
inline double pick_double(Input& in, double valid) {
  const std::uint8_t choice = in.byte();
  if (choice < kValidBelow) return valid;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double table[] = {
      next_up(valid), next_down(valid), -valid, 2.0 * valid, 0.5 * valid, valid + 1e-12,
      0.0, -0.0, 1.0, -1.0, 0.5, 2.0,
      next_up(1.0), next_down(1.0), 1e-4, next_down(1e-4), 1.5, next_up(1.5),
      3e-8, next_down(3e-8), 1e-12, next_down(1e-12), 0.1, next_down(0.1),
      30.0, next_up(30.0), 1.0 + 1e-12, 1.0 - 1e-12, 9.0, 40000.0,
      HUGE_VAL, -HUGE_VAL, nan, -nan, DBL_MAX, -DBL_MAX,
      DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), 1e308, -1e308,
      1.3e154, 1e-300, 92.0, 1e12};
  constexpr std::size_t kCount = sizeof table / sizeof table[0];
  const std::size_t k = (choice - kValidBelow) % (kCount + 1);
  return k == kCount ? in.raw_double() : table[k];
}

// valid + step in two's complement, as the caller's int would wrap.
inline std::int32_t wrap(std::int32_t valid, std::int64_t step) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(valid) +
                                   static_cast<std::uint32_t>(step));
}

// An int field: its valid value, its neighbours, the kernel's limits, the
// extremes of int32_t, or raw bits.
inline std::int32_t pick_int(Input& in, std::int32_t valid) {
  const std::uint8_t choice = in.byte();
  if (choice < kValidBelow) return valid;
  const std::int32_t table[] = {
      wrap(valid, 1), wrap(valid, -1), wrap(0, -static_cast<std::int64_t>(valid)), 0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
      INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, 40000, 40001, 400, 1000,
      0x40000000, 0x10000000, 256, 257, 0x1FF, 0x7FF};
  constexpr std::size_t kCount = sizeof table / sizeof table[0];
  const std::size_t k = (choice - kValidBelow) % (kCount + 1);
  return k == kCount ? in.i32() : table[k];
}

// A byte field (reserved bytes, flags stored as bytes).
inline std::uint8_t pick_byte(Input& in, std::uint8_t valid) {
  const std::uint8_t choice = in.byte();
  if (choice < kValidBelow) return valid;
  const std::uint8_t table[] = {0, 1, 2, 0x80, 0xFF};
  return table[(choice - kValidBelow) % (sizeof table)];
}

}  // namespace pelkor_fuzz

#endif
