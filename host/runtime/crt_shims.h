// The C-runtime's secure string functions that modules call and glibc lacks.
// A bad call answers the platform's error number with the destination
// emptied instead of ending the process, so a module's fault shows in its
// tests rather than killing them.
#ifndef PELKOR_HOST_CRT_SHIMS_H
#define PELKOR_HOST_CRT_SHIMS_H

#include <cerrno>
#include <cstddef>
#include <string>

#include "runtime/handles.h"

// Linux shares the platform's numbers for the two failures the shims answer.
static_assert(EINVAL == 22 && ERANGE == 34, "the platform's error numbers");

extern "C" {

// Appends src to the terminated text in dest, which holds size characters
// with its terminator.  0 on success.  EINVAL for a null pointer, size 0 or
// a dest not terminated within size; ERANGE when the result does not fit.
// On failure dest[0] is 0 whenever dest is there and size > 0.
errno_t wcscat_s(wchar_t* dest, std::size_t size, const wchar_t* src);

// Writes value in radix (2 to 36, lower-case digits) into buffer, which
// holds size characters with the terminator.  Only radix 10 gives a minus
// sign; other radices write the value's 32-bit pattern.  0 on success;
// EINVAL for a null buffer, size 0 or a bad radix; ERANGE when the digits,
// sign and terminator do not fit.  On failure buffer[0] is 0 whenever
// buffer is there and size > 0.
errno_t _itow_s(int value, wchar_t* buffer, std::size_t size, int radix);

// Compares two texts with the ASCII letters folded to lower case, as the
// C runtime does in its "C" locale: negative, 0 or positive.  A null text
// sorts before every other.
int _wcsicmp(const wchar_t* a, const wchar_t* b);

}  // extern "C"

namespace host {

// The text with its ASCII letters folded to lower case, as _wcsicmp folds
// them: the key of every case-insensitive lookup and comparison of the
// host, whatever the process locale.
std::wstring FoldedCase(std::wstring text);

}  // namespace host

// The array forms, which take the size from the array.
template <std::size_t N>
errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscat_s(dest, N, src);
}
template <std::size_t N>
errno_t _itow_s(int value, wchar_t (&buffer)[N], int radix) {
  return _itow_s(value, buffer, N, radix);
}

#endif
