// geo::TextLog, the caller's text sink for validity reports: a test asks
// IsValid(&log) and reads which rule broke, on which component and index.
#ifndef PELKOR_HOST_GEOMETRY_TEXT_LOG_H
#define PELKOR_HOST_GEOMETRY_TEXT_LOG_H

#include <string>

namespace geo {

class TextLog {
 public:
  TextLog();
  virtual ~TextLog();
  // Appends text as it is.
  virtual void Print(const std::wstring& text);
  const std::wstring& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::wstring text_;
};

// Reports a broken rule as one line "component index: rule" ("component:
// rule" for a negative index) in log, which may be null, and answers false
// so that a validity test can return it.
bool ReportBrokenRule(TextLog* log, const wchar_t* component, int index, const wchar_t* rule);

}  // namespace geo

#endif
