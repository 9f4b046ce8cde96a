// geo::WString: a thin layer over std::wstring; the string table is read
// through the module registry's lookup, which the resources code installs.
#include "text/wide_string.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "runtime/crt_shims.h"
#include "runtime/modules.h"
#include "text/utf8.h"
#include "text/wide_format.h"

namespace geo {
namespace {

// Wraps a std::wstring so that text can arrive as wide or UTF-8 and leave as UTF-8, with null
// pointers taken as empty text. The wide-pointer constructor, append and comparisons get this from
// or_empty, while the UTF-8 constructor and Append test for null themselves. Conversion,
// formatting and resource lookup are handed to other modules, and the free operators build on
// Compare, Std and +=.
const wchar_t* or_empty(const wchar_t* text) {
  return text != nullptr ? text : L"";
}

}  // namespace

WString::WString(const wchar_t* text) : text_(or_empty(text)) {}

WString::WString(const std::wstring& text) : text_(text) {}

WString::WString(const char* utf8)
    : text_(utf8 != nullptr ? WideFromUtf8(utf8, std::strlen(utf8))
                            : std::wstring()) {}

WString::WString(const std::string& utf8)
    : text_(WideFromUtf8(utf8.data(), utf8.size())) {}

int WString::Length() const { return static_cast<int>(text_.size()); }

std::string WString::ToUtf8() const {
  return Utf8FromWide(text_.data(), text_.size());
}

WString& WString::operator+=(const WString& tail) {
  text_ += tail.text_;
  return *this;
}

WString& WString::operator+=(const wchar_t* tail) {
  text_ += or_empty(tail);
  return *this;
}

WString& WString::operator+=(wchar_t c) {
  text_ += c;
  return *this;
}

WString& WString::Append(const wchar_t* text, int count) {
  if (text == nullptr || count < 1) return *this;
  // wcsnlen stops at a zero or at count, whichever comes first, so text need not be terminated if
  // it holds count characters: "abc" with count 2 appends "ab", with count 9 "abc".
  text_.append(text, ::wcsnlen(text, static_cast<std::size_t>(count)));
  return *this;
}

int WString::Compare(const wchar_t* other) const {
  return text_.compare(or_empty(other));
}

int WString::CompareNoCase(const wchar_t* other) const {
  // Works on c_str, so it stops at a zero inside the text, whereas Compare takes in the full
  // length.
  return _wcsicmp(text_.c_str(), or_empty(other));
}

void WString::Format(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The result is built apart and then assigned, so an argument may point into this string's own
  // text. If formatting fails, the old text is replaced by an empty one.
  text_ = FormatWideV(format, arguments);
  va_end(arguments);
}

bool WString::LoadResourceString(HINSTANCE instance, int id) {
  return host::LoadModuleString(instance, id, &text_);
}

bool operator==(const WString& a, const WString& b) { return a.Std() == b.Std(); }
bool operator==(const WString& a, const wchar_t* b) { return a.Compare(b) == 0; }
bool operator==(const wchar_t* a, const WString& b) { return b.Compare(a) == 0; }
bool operator!=(const WString& a, const WString& b) { return !(a == b); }
bool operator!=(const WString& a, const wchar_t* b) { return !(a == b); }
bool operator!=(const wchar_t* a, const WString& b) { return !(a == b); }
bool operator<(const WString& a, const WString& b) { return a.Std() < b.Std(); }

WString operator+(const WString& a, const WString& b) {
  WString sum(a);
  sum += b;
  return sum;
}

}  // namespace geo
