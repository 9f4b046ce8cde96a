// The validity reports' text sink.
#include "geometry/text_log.h"

namespace geo {

TextLog::TextLog() = default;
TextLog::~TextLog() = default;

void TextLog::Print(const std::wstring& text) { text_ += text; }

// Returns false with or without a log, so a validity check can return the call directly. Index 3
// gives "component 3: rule"; a negative index leaves the number out.
bool ReportBrokenRule(TextLog* log, const wchar_t* component, int index, const wchar_t* rule) {
  if (log == nullptr) return false;
  std::wstring line = component;
  if (index >= 0) line += L" " + std::to_wstring(index);
  line += L": ";
  line += rule;
  line += L"\n";
  log->Print(line);
  return false;
}

}  // namespace geo
