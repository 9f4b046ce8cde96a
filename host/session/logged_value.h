// A value the kernel seam copied out of a call: numbers, addresses, bytes,
// lists and named records, owned whole, so that what a caller overwrites
// after the call never reaches the log.  Printed as one line of text.
#ifndef PELKOR_HOST_SESSION_LOGGED_VALUE_H
#define PELKOR_HOST_SESSION_LOGGED_VALUE_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

class LoggedValue {
 public:
  enum class Kind { none, integer, real, address, bytes, list, record };

  // none: a null pointer, or a field the seam did not read.
  LoggedValue();
  virtual ~LoggedValue();
  LoggedValue(const LoggedValue&);
  LoggedValue(LoggedValue&&) noexcept;
  LoggedValue& operator=(const LoggedValue&);
  LoggedValue& operator=(LoggedValue&&) noexcept;

  static LoggedValue Integer(std::int64_t value);
  static LoggedValue Real(double value);
  // Function pointers and addresses the kernel never reads through.
  static LoggedValue Address(const void* address);
  static LoggedValue Bytes(const char* bytes, std::size_t count);
  static LoggedValue List();
  static LoggedValue Record();

  Kind kind() const { return kind_; }
  bool IsNone() const { return kind_ == Kind::none; }
  // The scalar held; 0 (empty) when the value is of another kind.
  std::int64_t integer() const;
  double real() const;
  const void* address() const;
  const std::string& bytes() const;

  // Items of a list, fields of a record, in order.
  std::size_t size() const { return items_.size(); }
  // An item or a field; a none value when there is none of that index or
  // name, so that a test's look-up of a missing field fails its check
  // rather than the program.
  const LoggedValue& operator[](std::size_t index) const;
  const LoggedValue& operator[](const std::string& name) const;
  bool Has(const std::string& name) const;
  // The name of a record's field; empty for a list item or no item.
  const std::string& FieldName(std::size_t index) const;

  // Appends to a list, or a named field to a record.
  LoggedValue& Append(LoggedValue item);
  LoggedValue& Add(const std::string& name, LoggedValue field);

  bool operator==(const LoggedValue& other) const;
  bool operator!=(const LoggedValue& other) const { return !(*this == other); }

  // Reals in the shortest form that reads back exactly, bytes quoted with
  // \xHH for what is not printable, addresses in hex, or as name_address
  // calls them when it is given (a log that must read the same in another
  // run names them by order of appearance).
  using AddressNamer = std::function<std::string(const void* address)>;
  std::string Text() const { return Text(AddressNamer()); }
  std::string Text(const AddressNamer& name_address) const;

 private:
  explicit LoggedValue(Kind kind);

  Kind kind_;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  const void* address_ = nullptr;
  std::string bytes_;
  std::vector<std::pair<std::string, LoggedValue>> items_;
};

}  // namespace host

#endif
