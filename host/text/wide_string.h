// geo::WString, the wide text modules pass to and get from the host: a
// std::wstring (wchar_t is 32 bits here) with the host's member names.
// Narrow text is UTF-8 whatever the process locale.
#ifndef PELKOR_HOST_WIDE_STRING_H
#define PELKOR_HOST_WIDE_STRING_H

#include <string>

#include "runtime/handles.h"

namespace geo {

class WString {
 public:
  WString() = default;
  // A null text gives the empty string.
  WString(const wchar_t* text);
  WString(const std::wstring& text);
  // Decodes UTF-8; invalid bytes become U+FFFD.  Null gives empty.
  WString(const char* utf8);
  WString(const std::string& utf8);

  // The text, terminated; never null (empty text gives L"").
  const wchar_t* Array() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }
  const std::wstring& Std() const { return text_; }

  // Length in characters.
  int Length() const;
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // The text as UTF-8.
  std::string ToUtf8() const;

  WString& operator+=(const WString& tail);
  WString& operator+=(const wchar_t* tail);
  WString& operator+=(wchar_t c);
  // Appends count characters of text (fewer when it ends sooner).  Null or
  // a count below 1 appends nothing.
  WString& Append(const wchar_t* text, int count);

  // Ordinal comparison: negative, 0 or positive.  Null compares as empty.
  int Compare(const wchar_t* other) const;
  // The same with ASCII letters folded, as the C runtime's _wcsicmp.
  int CompareNoCase(const wchar_t* other) const;

  // Replaces the text with printf-style formatting (%ls for wide texts).
  // A format that fails leaves the string empty.
  void Format(const wchar_t* format, ...);

  // Replaces the text with string id of instance's string table.  False
  // with the string emptied when the module is unknown, has no such string
  // or no resources code is installed to read it.
  bool LoadResourceString(HINSTANCE instance, int id);

 private:
  std::wstring text_;
};

bool operator==(const WString& a, const WString& b);
bool operator==(const WString& a, const wchar_t* b);
bool operator==(const wchar_t* a, const WString& b);
bool operator!=(const WString& a, const WString& b);
bool operator!=(const WString& a, const wchar_t* b);
bool operator!=(const wchar_t* a, const WString& b);
bool operator<(const WString& a, const WString& b);
WString operator+(const WString& a, const WString& b);

}  // namespace geo

#endif
