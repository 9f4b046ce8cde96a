// The host's growable arrays: geo::Array keeps values, geo::OwningArray
// owns objects by pointer.  An Array moves its elements when it grows, so a
// pointer or reference into it lasts only until the next append; hold an
// index across appends.
#ifndef PELKOR_HOST_GEOMETRY_ARRAY_H
#define PELKOR_HOST_GEOMETRY_ARRAY_H

#include <memory>
#include <utility>
#include <vector>

namespace geo {

template <typename T>
class Array {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Element i, for 0 <= i < Count().
  T& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
  const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  // Element i, or null out of range.
  T* At(int i) { return InRange(i) ? &items_[static_cast<std::size_t>(i)] : nullptr; }
  const T* At(int i) const { return InRange(i) ? &items_[static_cast<std::size_t>(i)] : nullptr; }
  // The last element, or null when empty.
  T* Last() { return At(Count() - 1); }
  const T* Last() const { return At(Count() - 1); }
  // Every append moves the elements to new storage, as growing does now
  // and then: a reference kept across one is a fault the sanitizers see
  // at once, not only at the next growth.
  void Append(const T& value) {
    T copy(value);  // value may be one of the elements
    MoveToNewStorage().push_back(std::move(copy));
  }
  // Appends a default element and answers it.
  T& AppendNew() { return MoveToNewStorage().emplace_back(); }
  // Removes the last element (nothing when empty).
  void RemoveLast() {
    if (!items_.empty()) items_.pop_back();
  }
  void Empty() { items_.clear(); }

  typename std::vector<T>::iterator begin() { return items_.begin(); }
  typename std::vector<T>::iterator end() { return items_.end(); }
  typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<T>::const_iterator end() const { return items_.end(); }

 private:
  bool InRange(int i) const { return i >= 0 && i < Count(); }
  // The elements in fresh storage with room for one more.
  std::vector<T>& MoveToNewStorage() {
    std::vector<T> moved;
    moved.reserve(items_.size() + 1);
    for (T& item : items_) moved.push_back(std::move(item));
    items_.swap(moved);
    return items_;
  }

  std::vector<T> items_;
};

// Objects of a class with Duplicate(), each owned by the array: a copy of
// the array holds copies of them, and they go with it.
template <typename T>
class OwningArray {
 public:
  OwningArray() = default;
  OwningArray(const OwningArray& other) { CopyFrom(other); }
  OwningArray& operator=(const OwningArray& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  OwningArray(OwningArray&&) noexcept = default;
  OwningArray& operator=(OwningArray&&) noexcept = default;
  ~OwningArray() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // Object i, or null out of range.
  T* operator[](int i) const { return InRange(i) ? items_[static_cast<std::size_t>(i)].get() : nullptr; }
  // Takes ownership of object and answers its index; -1, owning nothing,
  // for a null object.
  int Append(T* object) {
    if (object == nullptr) return -1;
    items_.emplace_back(object);
    return Count() - 1;
  }
  // Deletes every object.
  void Empty() { items_.clear(); }

 private:
  bool InRange(int i) const { return i >= 0 && i < Count(); }
  void CopyFrom(const OwningArray& other) {
    std::vector<std::unique_ptr<T>> copies;
    copies.reserve(other.items_.size());
    for (const auto& item : other.items_) copies.emplace_back(item ? item->Duplicate() : nullptr);
    items_ = std::move(copies);
  }

  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace geo

#endif
