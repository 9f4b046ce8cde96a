// UTF-8 to wide text and back, done here rather than by the C library so
// that narrow text means UTF-8 whatever the process locale.
#ifndef PELKOR_HOST_UTF8_H
#define PELKOR_HOST_UTF8_H

#include <cstddef>
#include <string>

namespace geo {

// Decodes length bytes of UTF-8.  Each maximal ill-formed subpart (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a value
// above U+10FFFF) becomes one U+FFFD, as Unicode recommends.
std::wstring WideFromUtf8(const char* text, std::size_t length);

// Encodes length wide characters as UTF-8; a character that is no Unicode
// scalar value (a surrogate, above U+10FFFF) is written as U+FFFD.
std::string Utf8FromWide(const wchar_t* text, std::size_t length);

}  // namespace geo

#endif
