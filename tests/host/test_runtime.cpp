// The C-runtime shims, the module registry behind GetModuleHandleW and
// GetModuleFileNameW, and the logged ShellExecuteW.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include "runtime/crt_shims.h"
#include "runtime/modules.h"
#include "driver.h"
#include "runtime/shell_execute.h"

namespace {

// ---- wcscat_s -------------------------------------------------------------

struct CatCase {
  const wchar_t* dest;
  // The size told to wcscat_s, not the real size of the buffer. A row can claim 4 while the text
  // holds 8 characters, which stages an unterminated destination without reading or writing out of
  // bounds.
  std::size_t size;
  const wchar_t* src;
  errno_t answer;
  const wchar_t* result;
};

// The size has to cover both texts and one terminator: 2 + 3 + 1 = 6, so 6 succeeds and 5 answers
// ERANGE. Every failing row also expects an empty destination, never the old text or a partial
// append.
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
    // Has to hold the longest starting text, 8 characters and a terminator, and has to be at least
    // as large as the largest size in the table, which is 8.
    wchar_t dest[16];
    std::wcscpy(dest, c.dest);
    EXPECT_EQ(c.answer, wcscat_s(dest, c.size, c.src));
    EXPECT_EQ(std::wstring(c.result), std::wstring(dest));
  }
}

// Neither call has an element it may write, so the emptying seen in the other failures cannot
// happen here; the error code is the only sign.
TEST(CrtShims, WcscatSRefusesNullAndEmptyDestinations) {
  wchar_t dest[4] = L"ab";
  EXPECT_EQ(EINVAL, wcscat_s(nullptr, 4, L"x"));
  EXPECT_EQ(EINVAL, wcscat_s(dest, 0, L"x"));
  EXPECT_EQ(L'a', dest[0]);  // size 0: nothing may be written
}

TEST(CrtShims, WcscatSArrayFormTakesTheArraySize) {
  wchar_t dest[4] = L"ab";
  // The size 4 is deduced from the array type. "ab" and "c" with the terminator fill it exactly,
  // so the following append of one more character fails and empties the buffer.
  EXPECT_EQ(0, wcscat_s(dest, L"c"));
  EXPECT_EQ(ERANGE, wcscat_s(dest, L"d"));
  EXPECT_EQ(0, dest[0]);
}

// ---- _itow_s --------------------------------------------------------------

struct ItowCase {
  int value;
  // Counts elements including the minus sign and the terminator: -5 fits in 3, while -12 needs 4
  // and fails.
  std::size_t size;
  int radix;
  errno_t answer;
  const wchar_t* result;
};

// The longest decimal result is INT_MIN, with 11 characters and a terminator, so 12 passes and 11
// answers ERANGE. Only radix 10 writes a sign. Radixes outside 2 to 36 answer EINVAL even when the
// buffer is large enough.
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
    // Starts with text so that a failure has to clear it visibly; an untouched buffer would still
    // read "junk" and miss the expected empty string.
    wchar_t buffer[16] = L"junk";
    EXPECT_EQ(c.answer, _itow_s(c.value, buffer, c.size, c.radix));
    EXPECT_EQ(std::wstring(c.result), std::wstring(buffer));
  }
}

TEST(CrtShims, ItowSRefusesNullAndEmptyBuffers) {
  wchar_t buffer[4] = L"ab";
  EXPECT_EQ(EINVAL, _itow_s(1, nullptr, 4, 10));
  // With size 0 there is no room even for a terminator, so the old text must survive.
  EXPECT_EQ(EINVAL, _itow_s(1, buffer, 0, 10));
  EXPECT_EQ(L'a', buffer[0]);
}

// The expected value comes first, so EXPECT_GT(0, x) asks for a negative x: "abc" sorts before
// "ABD", and null before the empty text. EXPECT_LT asks for a positive one, as when "abcd"
// outlasts "ABC". The accented pair differs only in case and still compares unequal.
TEST(CrtShims, WcsicmpFoldsAsciiLettersOnly) {
  EXPECT_EQ(0, _wcsicmp(L"ToyA.SO", L"toya.so"));
  EXPECT_GT(0, _wcsicmp(L"abc", L"ABD"));
  EXPECT_LT(0, _wcsicmp(L"abcd", L"ABC"));
  EXPECT_NE(0, _wcsicmp(L"\u00C9", L"\u00E9"));
  EXPECT_GT(0, _wcsicmp(nullptr, L""));
  EXPECT_EQ(0, _wcsicmp(nullptr, nullptr));
}

// ---- the module registry --------------------------------------------------

// A stand-in base address for a module the test registers by hand.
alignas(16) char fake_module_base[16];
// Only the address serves as a handle; no module is mapped there. Tests take the address one byte
// further on as a handle that was never registered.
HMODULE FakeModule() { return reinterpret_cast<HMODULE>(fake_module_base); }

// Registers ToyA as the loader would and forgets every entry afterwards,
// so the host state is as it was for the next test.
class ModuleRegistry : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. The log is cleared as well because
  // it is shared state, and some tests compare its whole contents.
  void SetUp() override {
    ASSERT_TRUE(host::RegisterModule(FakeModule(), "/build/tests/toys/ToyA.so"));
    host::driver::ClearShellExecuteLog();
  }
  // The answers are ignored on purpose: a test may have unregistered the module already, and
  // removing it also drops the entries that share it, so some handles in added_ can be gone by
  // now.
  void TearDown() override {
    host::UnregisterModule(FakeModule());
    for (HMODULE added : added_) host::UnregisterModule(added);
    host::driver::ClearShellExecuteLog();
  }
  // Tests add entries through here instead of calling AddModuleEntry directly, so that TearDown
  // can remove them. An entry added without being recorded would stay registered for later tests.
  HMODULE Add(const wchar_t* path, HMODULE share) {
    const HMODULE handle = host::driver::AddModuleEntry(path, share);
    added_.push_back(handle);
    return handle;
  }
  std::vector<HMODULE> added_;
};

// Without a call to InstallModuleAs, the install path is made from the last component of the real
// path. The name is joined straight to kPlugInFolder, so the separator has to be part of that
// constant. The real path keeps the host's form.
TEST_F(ModuleRegistry, DefaultInstallPathIsThePlugInFolderAndTheFileName) {
  EXPECT_EQ(std::wstring(host::kPlugInFolder) + L"ToyA.so",
            host::ModuleInstallPath(FakeModule()));
  EXPECT_EQ("/build/tests/toys/ToyA.so", host::ModuleRealPath(FakeModule()));
  EXPECT_EQ(FakeModule(), GetModuleHandleW(L"ToyA.so"));
}

// A bare name is compared with the file name of the install path, and a name with folders with the
// whole path, so the right file name under C:\Other finds nothing. No extension is supplied and no
// trailing space is trimmed.
TEST_F(ModuleRegistry, LookupByFileNameIgnoresCase) {
  ASSERT_TRUE(host::driver::InstallModuleAs(FakeModule(), L"C:\\Tools\\Toy\\ToyA.so"));
  struct Case {
    const wchar_t* name;
    bool found;
  };
  const Case cases[] = {
      {L"toya.SO", true},
      {L"ToyA.so", true},
      {L"TOYA.SO", true},
      {L"c:\\tools\\TOY\\toya.so", true},  // a whole path is matched whole
      {L"C:\\Other\\ToyA.so", false},
      {L"ToyA", false},
      {L"ToyA.so ", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(c.found ? FakeModule() : nullptr, GetModuleHandleW(c.name));
  }
}

TEST_F(ModuleRegistry, NullNameIsTheMainModule) {
  EXPECT_NE(nullptr, host::MainModule());
  EXPECT_EQ(host::MainModule(), GetModuleHandleW(nullptr));
  wchar_t buffer[512];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 512);
  // Building the text from n characters also checks the count: it must leave out the terminator,
  // or the strings would differ in length.
  EXPECT_EQ(std::wstring(host::kMainModulePath), std::wstring(buffer, n));
  // The main module's entry has to outlive each test, so a request to remove it is refused.
  EXPECT_FALSE(host::UnregisterModule(host::MainModule()));
}

// The path has 20 characters. Size 21 holds it with the terminator and answers 20; size 20 keeps
// 19 characters and also answers 20. The number alone does not show truncation: the caller has to
// compare it with the size it passed.
TEST_F(ModuleRegistry, GetModuleFileNameTruncatesAnsweringSize) {
  ASSERT_TRUE(host::driver::InstallModuleAs(FakeModule(), L"C:\\Tools\\Toy\\ToyA.so"));
  struct Case {
    DWORD size;
    DWORD answer;
    const wchar_t* text;
  };
  const Case cases[] = {
      {512, 20, L"C:\\Tools\\Toy\\ToyA.so"},
      {21, 20, L"C:\\Tools\\Toy\\ToyA.so"},
      {20, 20, L"C:\\Tools\\Toy\\ToyA.s"},
      {10, 10, L"C:\\Tools\\"},
      {1, 1, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    // One element more than the size passed on, filled with a marker, so that a terminator written
    // one place too far is noticed.
    std::vector<wchar_t> buffer(c.size + 1, L'#');
    EXPECT_EQ(c.answer, GetModuleFileNameW(FakeModule(), buffer.data(), c.size));
    EXPECT_EQ(std::wstring(c.text), std::wstring(buffer.data()));
    EXPECT_EQ(L'#', buffer[c.size]);  // nothing past the buffer
  }
}

TEST_F(ModuleRegistry, GetModuleFileNameFailsWithZero) {
  wchar_t buffer[8] = L"keep";
  // Lies inside the fake module's array but is not its base, so handles must match exactly and not
  // by address range.
  const HMODULE unknown = reinterpret_cast<HMODULE>(fake_module_base + 1);
  EXPECT_EQ(0u, GetModuleFileNameW(unknown, buffer, 8));
  EXPECT_EQ(0u, GetModuleFileNameW(FakeModule(), nullptr, 8));
  EXPECT_EQ(0u, GetModuleFileNameW(FakeModule(), buffer, 0));
  EXPECT_EQ(std::wstring(L"keep"), std::wstring(buffer));
}

TEST_F(ModuleRegistry, AddedEntriesShareTheModulesResources) {
  // Only the address matters: the registry hands the pointer back and the test never reads the
  // value.
  static const int resources = 0;
  ASSERT_TRUE(host::SetModuleResources(FakeModule(), &resources));
  const HMODULE a5 = Add(L"C:\\Other\\ToyA5.so", FakeModule());
  ASSERT_NE(nullptr, a5);
  EXPECT_EQ(a5, GetModuleHandleW(L"ToyA5.so"));
  EXPECT_EQ(&resources, host::ResourcesOfHandle(a5));
  EXPECT_FALSE(host::SetModuleResources(a5, nullptr));  // only the owner sets
  // The share argument may itself be an entry that shares. Here a6 leads to a5 and from there to
  // the fake module, so all three answer the same resources.
  const HMODULE a6 = Add(L"C:\\Other\\ToyA6.so", a5);  // shares through a5
  EXPECT_EQ(&resources, host::ResourcesOfHandle(a6));
  const HMODULE bare = Add(L"C:\\Other\\Bare.so", nullptr);
  EXPECT_EQ(nullptr, host::ResourcesOfHandle(bare));
}

// Entries that share a module cannot outlive it, since their resources come from it. Removing the
// owner therefore makes a5 unknown both by name and by handle.
TEST_F(ModuleRegistry, UnregisteringAModuleDropsTheEntriesSharingIt) {
  const HMODULE a5 = Add(L"C:\\Other\\ToyA5.so", FakeModule());
  ASSERT_TRUE(host::UnregisterModule(FakeModule()));
  EXPECT_EQ(nullptr, GetModuleHandleW(L"ToyA.so"));
  EXPECT_EQ(nullptr, GetModuleHandleW(L"ToyA5.so"));
  EXPECT_FALSE(host::IsRegisteredModule(a5));
  EXPECT_FALSE(host::UnregisterModule(FakeModule()));
}

TEST_F(ModuleRegistry, BadRegistryCallsFail) {
  static const int resources = 0;
  const HMODULE unknown = reinterpret_cast<HMODULE>(fake_module_base + 1);
  EXPECT_FALSE(host::RegisterModule(nullptr, "/x/ToyB.so"));
  EXPECT_FALSE(host::RegisterModule(unknown, ""));
  // A handle keeps the path it was first registered with: another path is refused, while repeating
  // the same one succeeds and changes nothing.
  EXPECT_FALSE(host::RegisterModule(FakeModule(), "/elsewhere/ToyB.so"));
  EXPECT_TRUE(host::RegisterModule(FakeModule(), "/build/tests/toys/ToyA.so"));
  EXPECT_FALSE(host::SetModuleResources(unknown, &resources));
  EXPECT_FALSE(host::driver::InstallModuleAs(unknown, L"C:\\x.so"));
  EXPECT_FALSE(host::driver::InstallModuleAs(FakeModule(), L""));
  EXPECT_FALSE(host::driver::InstallModuleAs(FakeModule(), nullptr));
  EXPECT_EQ(nullptr, host::driver::AddModuleEntry(L"C:\\x.so", unknown));
  EXPECT_EQ(nullptr, host::driver::AddModuleEntry(nullptr, nullptr));
  EXPECT_EQ(nullptr, host::ResourcesOfHandle(unknown));
  EXPECT_EQ(std::wstring(), host::ModuleInstallPath(unknown));
}

TEST_F(ModuleRegistry, RegisteringByAddressUsesTheMappedFile) {
  // This test's own executable stands for a module mapped by the loader;
  // it stays registered when something registered it before (its resources
  // did).
  Dl_info info{};
  // dladdr answers 0 on failure. On success dli_fbase is the load address of the object containing
  // the function, which is the handle the registry is expected to use.
  ASSERT_NE(0, dladdr(reinterpret_cast<const void*>(&FakeModule), &info));
  // Has to be read before RegisterModuleAt, after which the answer would be true in either case.
  const bool known = host::IsRegisteredModule(static_cast<HMODULE>(info.dli_fbase));
  const HMODULE self = host::RegisterModuleAt(reinterpret_cast<const void*>(&FakeModule));
  ASSERT_NE(nullptr, self);
  // Queued for removal only if this test added it. Otherwise TearDown would drop a registration
  // that other code made and may still need.
  if (!known) added_.push_back(self);
  const std::string real = host::ModuleRealPath(self);
  // If there is no slash, rfind answers npos and adding 1 wraps to 0, so the whole path is taken
  // as the name.
  const std::string name = real.substr(real.rfind('/') + 1);
  // Widens byte by byte, which is right only while the executable's name is ASCII.
  EXPECT_EQ(self, GetModuleHandleW(std::wstring(name.begin(), name.end()).c_str()));
  EXPECT_EQ(self, host::RegisterModuleAt(reinterpret_cast<const void*>(&FakeModule)));
  EXPECT_EQ(nullptr, host::RegisterModuleAt(nullptr));
}

// ---- ShellExecuteW --------------------------------------------------------

TEST_F(ModuleRegistry, ShellExecuteLogsTheCallAndRunsNothing) {
  const HINSTANCE answer = ShellExecuteW(nullptr, L"open", L"C:\\Tools\\Toy\\ToyHelp.chm",
                                         nullptr, nullptr, 1);
  // ShellExecuteW reports success with a value above 32; error codes such as SE_ERR_FNF lie at or
  // below it.
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(answer), 32u);
  EXPECT_EQ(reinterpret_cast<HINSTANCE>(SE_ERR_FNF),
            ShellExecuteW(nullptr, nullptr, nullptr, L"-x", L"C:\\", 0));
  // The call that failed for lack of a file is logged too. Null arguments appear as a bare null
  // and texts in quotes with their backslashes not doubled. The window handle is left out.
  const std::vector<std::wstring> expected = {
      L"ShellExecuteW(\"open\", \"C:\\Tools\\Toy\\ToyHelp.chm\", null, null, 1)",
      L"ShellExecuteW(null, null, \"-x\", \"C:\\\", 0)",
  };
  EXPECT_EQ(expected, host::driver::ShellExecuteLog());
}

// The help steps a module takes: its own file name, the folder it is
// installed in, a help file beside it.
void OpenHelpBeside(const wchar_t* module_name, const wchar_t* help_name) {
  const HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) return;
  wchar_t path[512];
  if (GetModuleFileNameW(module, path, 512) == 0) return;
  std::wstring help(path);
  help.erase(help.rfind(L'\\') + 1);
  help += help_name;
  ShellExecuteW(nullptr, L"open", help.c_str(), nullptr, nullptr, 1);
}

TEST_F(ModuleRegistry, HelpBesideTheInstalledModuleOpensOnlyUnderItsName) {
  ASSERT_TRUE(host::driver::InstallModuleAs(FakeModule(), L"C:\\Tools\\Toy\\ToyA.so"));
  OpenHelpBeside(L"ToyA.so", L"ToyHelp.chm");
  const std::vector<std::wstring> expected = {
      L"ShellExecuteW(\"open\", \"C:\\Tools\\Toy\\ToyHelp.chm\", null, null, 1)"};
  EXPECT_EQ(expected, host::driver::ShellExecuteLog());
  // Without this the entry from the first call would still be there and the final check for an
  // empty log would fail.
  host::driver::ClearShellExecuteLog();
  // Installing again replaces the path, so the old name finds no module and OpenHelpBeside returns
  // before it reaches ShellExecuteW.
  ASSERT_TRUE(host::driver::InstallModuleAs(FakeModule(), L"C:\\Tools\\Toy\\Renamed.so"));
  OpenHelpBeside(L"ToyA.so", L"ToyHelp.chm");
  EXPECT_TRUE(host::driver::ShellExecuteLog().empty());
}

}  // namespace
