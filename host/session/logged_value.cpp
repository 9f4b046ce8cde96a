// The kernel seam's copied values and their one-line text.
#include "session/logged_value.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

// The look-ups return references, so a miss needs an object that outlives the call; one shared
// none value serves them.
const LoggedValue& none_value() {
  static const LoggedValue value;
  return value;
}

const std::string& empty_bytes() {
  static const std::string bytes;
  return bytes;
}

// The fewest significant digits that read back to the same double.
std::string real_text(double value) {
  // Room for 17 digits with sign, point and exponent.
  char text[40];
  // Tries one digit more each time: 0.25 gives "0.2", which reads back differently, then "0.25",
  // which matches. Seventeen digits are enough for any finite double. A NaN equals nothing, so it
  // runs through the whole loop and keeps the last text.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string bytes_text(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    // Made unsigned first, so that a byte such as 0xe9 prints as \xe9 and is not sign-extended
    // where char is signed.
    const unsigned char byte = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped along with unprintable bytes, so the closing quote stays
    // unambiguous. A newline becomes \x0a, which keeps the text on one line.
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text + "\"";
}

}  // namespace

LoggedValue::LoggedValue() : kind_(Kind::none) {}
LoggedValue::LoggedValue(Kind kind) : kind_(kind) {}
LoggedValue::~LoggedValue() = default;
LoggedValue::LoggedValue(const LoggedValue&) = default;
// Being noexcept lets a growing vector of items move its nested values instead of deep-copying
// them.
LoggedValue::LoggedValue(LoggedValue&&) noexcept = default;
LoggedValue& LoggedValue::operator=(const LoggedValue&) = default;
LoggedValue& LoggedValue::operator=(LoggedValue&&) noexcept = default;

LoggedValue LoggedValue::Integer(std::int64_t value) {
  LoggedValue result(Kind::integer);
  result.integer_ = value;
  return result;
}

LoggedValue LoggedValue::Real(double value) {
  LoggedValue result(Kind::real);
  result.real_ = value;
  return result;
}

LoggedValue LoggedValue::Address(const void* address) {
  LoggedValue result(Kind::address);
  result.address_ = address;
  return result;
}

LoggedValue LoggedValue::Bytes(const char* bytes, std::size_t count) {
  LoggedValue result(Kind::bytes);
  // Takes exactly count bytes, so zero bytes inside are kept; the caller must have that many
  // readable.
  result.bytes_.assign(bytes, count);
  return result;
}

LoggedValue LoggedValue::List() { return LoggedValue(Kind::list); }
LoggedValue LoggedValue::Record() { return LoggedValue(Kind::record); }

// A wrong kind and a stored zero look alike here; check kind() where the difference matters.
std::int64_t LoggedValue::integer() const { return kind_ == Kind::integer ? integer_ : 0; }
double LoggedValue::real() const { return kind_ == Kind::real ? real_ : 0.0; }
const void* LoggedValue::address() const { return kind_ == Kind::address ? address_ : nullptr; }
const std::string& LoggedValue::bytes() const { return kind_ == Kind::bytes ? bytes_ : empty_bytes(); }

const LoggedValue& LoggedValue::operator[](std::size_t index) const {
  return index < items_.size() ? items_[index].second : none_value();
}

// Add does not refuse a repeated name, and the first field of that name wins here. A field holding
// none looks the same as a missing one; Has tells them apart.
const LoggedValue& LoggedValue::operator[](const std::string& name) const {
  if (kind_ == Kind::record)
    for (const auto& item : items_)
      if (item.first == name) return item.second;
  return none_value();
}

bool LoggedValue::Has(const std::string& name) const {
  if (kind_ != Kind::record) return false;
  for (const auto& item : items_)
    if (item.first == name) return true;
  return false;
}

const std::string& LoggedValue::FieldName(std::size_t index) const {
  return index < items_.size() ? items_[index].first : empty_bytes();
}

// Stores an empty name, which is what FieldName gives back for a list item. The kind is not
// checked: items added to a scalar are neither printed nor compared.
LoggedValue& LoggedValue::Append(LoggedValue item) {
  items_.emplace_back(std::string(), std::move(item));
  return *this;
}

LoggedValue& LoggedValue::Add(const std::string& name, LoggedValue field) {
  items_.emplace_back(name, std::move(field));
  return *this;
}

// Kinds must match first, so Integer(1) differs from Real(1.0). Records compare names and values
// in order, so the same fields added in another order are unequal. A real NaN is unequal even to
// itself.
bool LoggedValue::operator==(const LoggedValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::none: return true;
    case Kind::integer: return integer_ == other.integer_;
    case Kind::real: return real_ == other.real_;
    case Kind::address: return address_ == other.address_;
    case Kind::bytes: return bytes_ == other.bytes_;
    case Kind::list:
    case Kind::record: return items_ == other.items_;
  }
  return false;
}

std::string LoggedValue::Text(const AddressNamer& name_address) const {
  switch (kind_) {
    case Kind::none: return "null";
    case Kind::integer: return std::to_string(integer_);
    case Kind::real: return real_text(real_);
    case Kind::address: {
      // The namer is asked for a null address as well; without one, a null address prints as 0x0,
      // while a none value prints as null.
      if (name_address) return name_address(address_);
      char text[24];
      std::snprintf(text, sizeof text, "0x%jx",
                    static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(address_)));
      return text;
    }
    case Kind::bytes: return bytes_text(bytes_);
    case Kind::list:
    case Kind::record: break;
  }
  // Lists and records share the rest: a record with n = 2 and x = 0.5 prints {n=2, x=0.5}, a list
  // of the same values [2, 0.5].
  const bool record = kind_ == Kind::record;
  std::string text = record ? "{" : "[";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) text += ", ";
    if (record) text += items_[i].first + "=";
    // Passes the namer down, so addresses nested at any depth are named the same way.
    text += items_[i].second.Text(name_address);
  }
  return text + (record ? "}" : "]");
}

}  // namespace host
