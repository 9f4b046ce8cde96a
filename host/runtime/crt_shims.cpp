// The secure string shims: each checks its arguments first and empties the
// destination on any failure, as the platform does once its invalid
// parameter handler returns.
#include "runtime/crt_shims.h"

#include <cwchar>

namespace {

// Length of the terminated text in s, or size when none ends within size.
std::size_t bounded_length(const wchar_t* s, std::size_t size) {
  std::size_t n = 0;
  while (n < size && s[n] != 0) ++n;
  return n;
}

errno_t fail(wchar_t* dest, std::size_t size, errno_t code) {
  if (dest != nullptr && size > 0) dest[0] = 0;
  return code;
}

wchar_t fold(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

std::wstring host::FoldedCase(std::wstring text) {
  for (wchar_t& c : text) c = fold(c);
  return text;
}

extern "C" errno_t wcscat_s(wchar_t* dest, std::size_t size,
                            const wchar_t* src) {
  if (dest == nullptr || size == 0 || src == nullptr)
    return fail(dest, size, EINVAL);
  const std::size_t start = bounded_length(dest, size);
  if (start == size) return fail(dest, size, EINVAL);
  const std::size_t added = std::wcslen(src);
  if (added >= size - start) return fail(dest, size, ERANGE);
  std::wmemcpy(dest + start, src, added + 1);
  return 0;
}

extern "C" errno_t _itow_s(int value, wchar_t* buffer, std::size_t size,
                           int radix) {
  if (buffer == nullptr || size == 0 || radix < 2 || radix > 36)
    return fail(buffer, size, EINVAL);
  const bool negative = radix == 10 && value < 0;
  // Through unsigned, so the most negative value has a magnitude too.
  unsigned int magnitude = static_cast<unsigned int>(value);
  if (negative) magnitude = 0u - magnitude;
  wchar_t digits[40];
  std::size_t n = 0;
  do {
    const unsigned int d = magnitude % static_cast<unsigned int>(radix);
    digits[n++] = static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + (d - 10));
    magnitude /= static_cast<unsigned int>(radix);
  } while (magnitude != 0);
  const std::size_t needed = n + (negative ? 1 : 0) + 1;
  if (needed > size) return fail(buffer, size, ERANGE);
  std::size_t at = 0;
  if (negative) buffer[at++] = L'-';
  while (n > 0) buffer[at++] = digits[--n];
  buffer[at] = 0;
  return 0;
}

extern "C" int _wcsicmp(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  for (;; ++a, ++b) {
    const wchar_t ca = fold(*a);
    const wchar_t cb = fold(*b);
    if (ca != cb || ca == 0) return ca < cb ? -1 : (ca > cb ? 1 : 0);
  }
}
