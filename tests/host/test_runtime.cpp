// The C-runtime shims.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>

#include "runtime/crt_shims.h"

namespace {

// ---- wcscat_s -------------------------------------------------------------

struct CatCase {
  const wchar_t* dest;
  std::size_t size;
  const wchar_t* src;
  errno_t answer;
  const wchar_t* result;
};

TEST(CrtShims, WcscatSAppendsOrEmptiesTheDestination) {
  const CatCase cases[] = {
      {L"ab", 8, L"cde", 0, L"abcde"},
      {L"ab", 6, L"cde", 0, L"abcde"},   // exactly fits with the terminator
      {L"ab", 5, L"cde", ERANGE, L""},   // one short
      {L"", 1, L"", 0, L""},
      {L"", 1, L"x", ERANGE, L""},
      {L"abcdefgh", 4, L"x", EINVAL, L""},  // dest not terminated within size
      {L"ab", 8, nullptr, EINVAL, L""},
  };
  for (const CatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    wchar_t dest[16];
    std::wcscpy(dest, c.dest);
    EXPECT_EQ(c.answer, wcscat_s(dest, c.size, c.src));
    EXPECT_EQ(std::wstring(c.result), std::wstring(dest));
  }
}

TEST(CrtShims, WcscatSRefusesNullAndEmptyDestinations) {
  wchar_t dest[4] = L"ab";
  EXPECT_EQ(EINVAL, wcscat_s(nullptr, 4, L"x"));
  EXPECT_EQ(EINVAL, wcscat_s(dest, 0, L"x"));
  EXPECT_EQ(L'a', dest[0]);  // size 0: nothing may be written
}

TEST(CrtShims, WcscatSArrayFormTakesTheArraySize) {
  wchar_t dest[4] = L"ab";
  EXPECT_EQ(0, wcscat_s(dest, L"c"));
  EXPECT_EQ(ERANGE, wcscat_s(dest, L"d"));
  EXPECT_EQ(0, dest[0]);
}

// ---- _itow_s --------------------------------------------------------------

struct ItowCase {
  int value;
  std::size_t size;
  int radix;
  errno_t answer;
  const wchar_t* result;
};

TEST(CrtShims, ItowSWritesDigitsOrEmptiesTheBuffer) {
  const ItowCase cases[] = {
      {7, 3, 10, 0, L"7"},
      {-5, 3, 10, 0, L"-5"},
      {123, 3, 10, ERANGE, L""},
      {-12, 3, 10, ERANGE, L""},
      {0, 2, 10, 0, L"0"},
      {7, 1, 10, ERANGE, L""},
      {255, 8, 16, 0, L"ff"},
      {5, 8, 2, 0, L"101"},
      {35, 8, 36, 0, L"z"},
      {-1, 9, 16, 0, L"ffffffff"},  // other radices write the bit pattern
      {INT_MIN, 12, 10, 0, L"-2147483648"},
      {INT_MIN, 11, 10, ERANGE, L""},
      {7, 8, 1, EINVAL, L""},
      {7, 8, 37, EINVAL, L""},
  };
  for (const ItowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " size " << c.size
                                    << " radix " << c.radix);
    wchar_t buffer[16] = L"junk";
    EXPECT_EQ(c.answer, _itow_s(c.value, buffer, c.size, c.radix));
    EXPECT_EQ(std::wstring(c.result), std::wstring(buffer));
  }
}

TEST(CrtShims, ItowSRefusesNullAndEmptyBuffers) {
  wchar_t buffer[4] = L"ab";
  EXPECT_EQ(EINVAL, _itow_s(1, nullptr, 4, 10));
  EXPECT_EQ(EINVAL, _itow_s(1, buffer, 0, 10));
  EXPECT_EQ(L'a', buffer[0]);
}

TEST(CrtShims, WcsicmpFoldsAsciiLettersOnly) {
  EXPECT_EQ(0, _wcsicmp(L"ToyA.SO", L"toya.so"));
  EXPECT_GT(0, _wcsicmp(L"abc", L"ABD"));
  EXPECT_LT(0, _wcsicmp(L"abcd", L"ABC"));
  EXPECT_NE(0, _wcsicmp(L"\u00C9", L"\u00E9"));
  EXPECT_GT(0, _wcsicmp(nullptr, L""));
  EXPECT_EQ(0, _wcsicmp(nullptr, nullptr));
}

}  // namespace
