// Wide printf into a string that grows to fit, the one formatter behind
// the command line's Print and WString::Format.
#ifndef PELKOR_HOST_WIDE_FORMAT_H
#define PELKOR_HOST_WIDE_FORMAT_H

#include <cstdarg>
#include <string>

namespace geo {

// Formats as vswprintf does (%ls for a wide text, %s for a narrow one).
// Empty when format is null or the arguments do not format (a narrow text
// the locale cannot convert, a result beyond kMaxFormattedLength).
std::wstring FormatWideV(const wchar_t* format, va_list arguments);

// The longest text the formatter builds: past this a format is taken as
// failing rather than grown into without end.
constexpr std::size_t kMaxFormattedLength = std::size_t{1} << 24;

}  // namespace geo

#endif
