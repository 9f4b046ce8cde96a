// Texts and identifiers: geo::WString with its UTF-8 and string-table
// sides, geo::Uuid, and the command line's Print.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "driver.h"
#include "app/command_line.h"
#include "runtime/modules.h"
#include "text/uuid.h"
#include "text/wide_string.h"

namespace {

// ---- WString ----------------------------------------------------------------

TEST(WString, ArrayIsNeverNull) {
  // The casts choose between the wide and the narrow constructor, which a plain nullptr would
  // leave ambiguous.
  const geo::WString cases[] = {geo::WString(), geo::WString(static_cast<const wchar_t*>(nullptr)),
                                geo::WString(static_cast<const char*>(nullptr)), geo::WString(L"")};
  for (const geo::WString& s : cases) {
    // An assertion and not an expectation, because the next line reads through the pointer.
    ASSERT_NE(nullptr, s.Array());
    EXPECT_EQ(L'\0', s.Array()[0]);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(0, s.Length());
  }
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::wstring text;
};

// A sequence that is cut off after a valid start becomes one U+FFFD, and the byte that broke it is
// read afresh: E2 82 z gives one replacement and then z. Where the second byte is already
// impossible after its lead, as in E0 80 AF or ED A0 80, each byte is replaced on its own, giving
// three.
TEST(WString, NarrowTextIsUtf8WithInvalidBytesReplaced) {
  const Utf8Case cases[] = {
      {"ascii", "Curve0", L"Curve0"},
      {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"cut sequence then ascii", "\xE2\x82z", L"\uFFFDz"},
      {"cut at the end", "a\xF0\x9F\x98", L"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never a lead", "\xFF", L"\uFFFD"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, geo::WString(c.bytes).Std());
    // The same bytes go through the const char* constructor. Both must agree, which works because
    // no row contains a zero byte that would end the C string early.
    EXPECT_EQ(c.text, geo::WString(c.bytes.c_str()).Std());
  }
}

TEST(WString, ToUtf8RoundTripsScalarsAndReplacesTheRest) {
  const std::wstring text = L"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", geo::WString(text).ToUtf8());
  // Built as an array because a literal cannot spell a lone surrogate or a value past U+10FFFF.
  // Each becomes EF BF BD, the UTF-8 form of U+FFFD. This relies on a wchar_t of 32 bits, as on
  // Linux.
  const wchar_t bad[] = {0xD800, static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", geo::WString(bad).ToUtf8());
}

TEST(WString, AppendsAndCompares) {
  geo::WString s(L"Curve");
  s += L"0";
  s += geo::WString("-");
  s += L'x';
  // The count is an upper limit: only "yz" of the three characters is taken.
  s.Append(L"yz!", 2);
  s.Append(L"q", 5);  // the text ends first
  // A null text adds nothing, whatever the count, so the length checked at the end stays at 8 + 2
  // + 1 = 11.
  s.Append(nullptr, 3);
  EXPECT_EQ(geo::WString(L"Curve0-xyzq"), s);
  EXPECT_TRUE(s == L"Curve0-xyzq");
  EXPECT_TRUE(L"Curve0-xyzq" == s);
  EXPECT_TRUE(s != L"curve0-xyzq");
  EXPECT_EQ(0, s.CompareNoCase(L"CURVE0-XYZQ"));
  EXPECT_GT(0, geo::WString(L"Curve").Compare(L"Point"));
  // A null argument is accepted and sorts before "a".
  EXPECT_LT(0, geo::WString(L"a").Compare(nullptr));
  EXPECT_TRUE(geo::WString(L"Curve") < geo::WString(L"Point"));
  EXPECT_EQ(geo::WString(L"ab"), geo::WString(L"a") + geo::WString(L"b"));
  EXPECT_EQ(11, s.Length());
}

TEST(WString, FormatsLikeWidePrintf) {
  geo::WString s;
  // In a wide format %ls takes a wide text and %s a narrow one, as standard wprintf defines them.
  s.Format(L"%ls %d %s", L"id", 42, "narrow");
  EXPECT_EQ(geo::WString(L"id 42 narrow"), s);
  const std::wstring long_text(5000, L'x');
  s.Format(L"[%ls]", long_text.c_str());  // beyond the first buffer
  EXPECT_EQ(5002, s.Length());
  // A null format clears the text and does not keep the previous result.
  s.Format(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

// ---- LoadResourceString through the registry's lookup ---------------------

// Each fake module's resources are a table of strings by id.
using StringTable = std::map<int, std::wstring>;

// The callback that the registry runs for LoadResourceString. The untyped pointer is the one given
// to SetModuleResources, so it must really point to a StringTable. When the id is missing it
// answers false and leaves *text alone.
bool LookUpInTable(const void* resources, int id, std::wstring* text) {
  const auto* table = static_cast<const StringTable*>(resources);
  const auto found = table->find(id);
  if (found == table->end()) return false;
  *text = found->second;
  return true;
}

// Two modules with different texts under one id, as two toys would be.
class ResourceStrings : public testing::Test {
 protected:
  // The modules are registered first because resources can be set only for a known handle. The
  // lookup is one setting for all modules, so the former one is kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(host::RegisterModule(first_, "/t/ToyA.so"));
    ASSERT_TRUE(host::RegisterModule(second_, "/t/ToyB.so"));
    host::SetModuleResources(first_, &first_table_);
    host::SetModuleResources(second_, &second_table_);
    previous_ = host::SetModuleStringLookup(&LookUpInTable);
  }
  // The registry holds pointers to the tables, which are members of this fixture. Both modules
  // have to be unregistered before the fixture is destroyed, or those pointers would dangle.
  void TearDown() override {
    host::SetModuleStringLookup(previous_);
    host::UnregisterModule(first_);
    host::UnregisterModule(second_);
  }
  host::ModuleStringLookup previous_ = nullptr;  // the resources' own
  // Ends in a newline while the second table's text does not, so a loader that trimmed or added
  // line ends would be caught.
  StringTable first_table_ = {{101, L"Toy A's text\n"}};
  StringTable second_table_ = {{101, L"Toy B's text"}};
  // The tables' addresses stand for the two modules' base addresses.
  HMODULE first_ = reinterpret_cast<HMODULE>(&first_table_);
  HMODULE second_ = reinterpret_cast<HMODULE>(&second_table_);
};

TEST_F(ResourceStrings, EachModuleLoadsItsOwnText) {
  // Starts with other text and is reused for the second module, so each load has to replace the
  // contents and not append.
  geo::WString s(L"stale");
  EXPECT_TRUE(s.LoadResourceString(first_, 101));
  EXPECT_EQ(geo::WString(L"Toy A's text\n"), s);
  EXPECT_TRUE(s.LoadResourceString(second_, 101));
  EXPECT_EQ(geo::WString(L"Toy B's text"), s);
}

TEST_F(ResourceStrings, MissingStringsAnswerFalseAndEmpty) {
  struct Case {
    const char* name;
    bool lookup_installed;
    HINSTANCE instance;
    int id;
  };
  const Case cases[] = {
      {"unknown id", true, first_, 102},
      {"unknown module", true, reinterpret_cast<HINSTANCE>(&first_table_ + 2), 101},
      {"null module", true, nullptr, 101},
      {"main module without resources", true, host::MainModule(), 101},
      {"no lookup installed", false, first_, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again on each pass because the last row removes the lookup. TearDown puts the earlier
    // one back in any case.
    host::SetModuleStringLookup(c.lookup_installed ? &LookUpInTable : nullptr);
    // Holds text beforehand, so a load that failed without clearing the string would be seen.
    geo::WString s(L"stale");
    EXPECT_FALSE(s.LoadResourceString(c.instance, c.id));
    EXPECT_TRUE(s.IsEmpty());
  }
}

TEST_F(ResourceStrings, PrintedTextsAreConcatenated) {
  geo::WString s;
  ASSERT_TRUE(s.LoadResourceString(second_, 101));
  host::driver::ClearCommandLine();
  // The loaded text is passed as an argument and not as the format, so a percent sign in it would
  // be printed literally. Print adds no line end of its own, which is why the next text follows
  // directly.
  host::TheApp().Print(L"%ls", s.Array());
  host::TheApp().Print(L"plain");
  EXPECT_EQ(std::wstring(L"Toy B's textplain"), host::driver::CommandLineText());
  host::driver::ClearCommandLine();
}

// ---- the command line -------------------------------------------------------

TEST(CommandLine, PrintFormatsIntoTheLogAndBadFormatsWriteNothing) {
  host::driver::ClearCommandLine();
  host::TheApp().Print(L"%d commands, %ls\n", 3, L"ready");
  host::TheApp().Print(nullptr);
  // Gives a single percent sign, so the format is processed even when no arguments follow.
  host::TheApp().Print(L"%%");
  EXPECT_EQ(std::wstring(L"3 commands, ready\n%"), host::driver::CommandLineText());
  // TheApp has to answer the same object each time, since the log is read back separately from the
  // calls that print.
  EXPECT_EQ(&host::TheApp(), &host::TheApp());
  host::driver::ClearCommandLine();
  EXPECT_TRUE(host::driver::CommandLineText().empty());
}

// ---- Uuid -------------------------------------------------------------------

constexpr geo::Uuid kSample = {0x6BA8D1A0, 0x7C4E, 0x4F3B,
                               {0x9C, 0x2D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};

TEST(Uuid, ParsesTheRegistryFormInAnyCaseWithOrWithoutBraces) {
  struct Case {
    const wchar_t* text;
    bool valid;
  };
  // Braces must come as a pair or not at all, and nothing is trimmed. The row without the first
  // dash but with an extra digit still has 36 characters, so checking the length is not enough:
  // the dashes must be in their places.
  const Case cases[] = {
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D", true},
      {L"6ba8d1a0-7c4e-4f3b-9c2d-0e1f2a3b4c5d", true},
      {L"{6Ba8D1a0-7C4e-4F3b-9C2d-0E1f2A3b4C5d}", true},
      {L"{6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D", false},
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D}", false},
      {L"(6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D)", false},
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5", false},
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D0", false},
      {L"6BA8D1A07C4E-4F3B-9C2D-0E1F2A3B4C5D0", false},
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5G", false},
      {L" 6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D", false},
      {L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D ", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(
                     std::wstring(c.text != nullptr ? c.text : L"(null)")));
    // Failure has no separate flag: text that cannot be parsed yields kNilUuid.
    const geo::Uuid expected = c.valid ? kSample : geo::kNilUuid;
    EXPECT_EQ(expected, geo::UuidFromString(c.text));
    const std::string narrow =
        c.text != nullptr ? geo::WString(c.text).ToUtf8() : std::string();
    // Runs the narrow overload on the same text. Null is passed on as null, because the empty
    // string is a row of its own.
    EXPECT_EQ(expected, geo::UuidFromString(c.text != nullptr ? narrow.c_str() : nullptr));
  }
}

TEST(Uuid, FormatsUpperCaseWithoutBracesAndReadsBack) {
  EXPECT_EQ(std::wstring(L"6BA8D1A0-7C4E-4F3B-9C2D-0E1F2A3B4C5D"), geo::UuidToString(kSample));
  EXPECT_EQ(std::wstring(L"00000000-0000-0000-0000-000000000000"),
            geo::UuidToString(geo::kNilUuid));
  EXPECT_EQ(kSample, geo::UuidFromString(geo::UuidToString(kSample).c_str()));
}

TEST(Uuid, NilEqualityAndOrderFollowTheText) {
  EXPECT_TRUE(geo::UuidIsNil(geo::kNilUuid));
  EXPECT_FALSE(geo::UuidIsNil(kSample));
  geo::Uuid later = kSample;
  // Raises the last byte from 5D to 5E, the smallest step in the text, with no carry into other
  // fields.
  later.Data4[7] += 1;
  EXPECT_NE(kSample, later);
  EXPECT_TRUE(kSample < later);
  EXPECT_FALSE(later < kSample);
  geo::Uuid high_first = geo::kNilUuid;
  high_first.Data1 = 1;
  geo::Uuid high_last = geo::kNilUuid;
  high_last.Data4[0] = 0xFF;
  // Data1 is written first and so decides the order: 00000000-...-FF00-... sorts before
  // 00000001-..., however large the later byte is.
  EXPECT_TRUE(high_last < high_first);
}

}  // namespace
