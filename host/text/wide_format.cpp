// vswprintf answers -1 both when the buffer is short and when the format
// fails, so the buffer doubles until the text fits or the cap is reached.
#include "text/wide_format.h"

#include <cwchar>
#include <vector>

namespace geo {

// Characters the first attempt offers; most lines fit.
constexpr std::size_t kFirstFormatBuffer = 256;

std::wstring FormatWideV(const wchar_t* format, va_list arguments) {
  if (format == nullptr) return std::wstring();
  for (std::size_t size = kFirstFormatBuffer; size <= kMaxFormattedLength;
       size *= 2) {
    std::vector<wchar_t> buffer(size);
    va_list attempt;
    va_copy(attempt, arguments);
    const int written = std::vswprintf(buffer.data(), size, format, attempt);
    va_end(attempt);
    if (written >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(written));
  }
  return std::wstring();
}

}  // namespace geo
