// Working values for one evaluation: on the stack up to a fixed count, so
// that the common derivative orders allocate nothing, on the heap above.
#ifndef PELKOR_HOST_GEOMETRY_SCRATCH_VALUES_H
#define PELKOR_HOST_GEOMETRY_SCRATCH_VALUES_H

#include <cstddef>
#include <vector>

namespace geo {

template <std::size_t kInline>
class ScratchValues {
 public:
  explicit ScratchValues(std::size_t size) {
    if (size > kInline) {
      heap_.resize(size);
      data_ = heap_.data();
    }
  }
  ScratchValues(const ScratchValues&) = delete;
  ScratchValues& operator=(const ScratchValues&) = delete;
  double* data() { return data_; }

 private:
  double inline_[kInline];
  std::vector<double> heap_;
  double* data_ = inline_;
};

}  // namespace geo

#endif
