// The plug-in loader on toy modules: what a complete module goes through,
// the refusals (a missing export, another SDK version, a refused load, a
// taken command) and unloading that really unmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "driver.h"
#include "plugins/plugins.h"
#include "runtime/modules.h"
#include "text/utf8.h"
#include "windows/windows.h"

namespace {

// PELKOR_TOY_DIR is a string literal supplied by the build, so toy("ToyA") gives that directory
// followed by /ToyA.so.
std::string toy(const char* name) { return std::string(PELKOR_TOY_DIR) + "/" + name + ".so"; }

// The events of one toy, without its name.
std::vector<std::string> events_of(const std::string& name) {
  std::vector<std::string> events;
  // The space is compared along with the name, so ToyA does not match events of a toy whose name
  // merely starts with it. "ToyA run scripted" becomes "run scripted", and the recorded order is
  // kept.
  for (const std::string& event : host::driver::ModuleEvents())
    if (event.compare(0, name.size() + 1, name + " ") == 0) events.push_back(event.substr(name.size() + 1));
  return events;
}

// Compared as whole vectors, so a changed order, a missing step or an extra one fails the test.
const std::vector<std::string> kConstruction = {"construct first static", "construct plug-in",
                                                "construct command", "construct app"};
// The exact reverse of kConstruction, as C++ destroys static objects in reverse order of their
// construction.
const std::vector<std::string> kDestruction = {"destroy app", "destroy command", "destroy plug-in",
                                               "destroy first static"};

// The first list is taken by value, so the shared constants stay unchanged and calls can be
// nested.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PlugIns : public testing::Test {
 protected:
  // Events, command-line text and answers are kept by the host driver across tests, so each test
  // starts by emptying the records.
  void SetUp() override {
    host::driver::ClearModuleEvents();
    host::driver::ClearCommandLine();
    host::driver::SetToyLoadAnswer(TRUE);
  }
  // Restores both answers even when an ASSERT ended the test early. SetUp does not set the init
  // answer, so a FALSE left behind would make the next test's load fail.
  void TearDown() override {
    host::driver::SetToyLoadAnswer(TRUE);
    host::driver::SetToyInitAnswer(TRUE);
  }
};

TEST_F(PlugIns, ACompleteModuleLoadsRunsItsCommandAndUnloadsForGood) {
  const HMODULE module = host::LoadPlugInModule(toy("ToyA"));
  // On failure the message shows the command line, where the host writes its reason for refusing a
  // module.
  ASSERT_NE(nullptr, module) << geo::Utf8FromWide(host::driver::CommandLineText().c_str(),
                                                  host::driver::CommandLineText().size());
  // The statics are built while the module is being mapped, before the host can call a hook;
  // InitInstance then comes before OnLoadPlugIn.
  EXPECT_EQ(joined(kConstruction, {"InitInstance", "OnLoadPlugIn"}), events_of("ToyA"));

  const host::PlugInInformation* info = host::PlugInInformationOf(module);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(host::kPlugInSdkVersion, info->sdk_version);
  EXPECT_EQ(201604045, info->sdk_service_release);
  EXPECT_EQ(L"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", info->id);
  EXPECT_EQ("1.0.0.0", info->version);
  EXPECT_EQ(L"Toy", info->name);
  EXPECT_EQ(L"Toy Makers", info->organization);
  EXPECT_EQ(L"1 Test Street\r\nTestville", info->address);
  EXPECT_EQ(L"Testland", info->country);
  // Phone and fax differ in their last digit, so exports read into the wrong field would show.
  EXPECT_EQ(L"+00 000 0001", info->phone);
  EXPECT_EQ(L"+00 000 0002", info->fax);
  EXPECT_EQ(L"toys@example.org", info->email);
  EXPECT_EQ(L"https://example.org/toys", info->website);
  EXPECT_EQ(L"https://example.org/toys", info->update_url);

  host::driver::ClearModuleEvents();
  // The name is matched in any case. The second argument selects the mode: true runs the command
  // interactively, false as scripted, which the two recorded events confirm.
  EXPECT_EQ(host::Command::success, host::RunCommandByName(L"toyrun", true, nullptr));
  EXPECT_EQ(host::Command::success, host::RunCommandByName(L"ToyRun", false, nullptr));
  EXPECT_EQ((std::vector<std::string>{"run interactive", "run scripted"}), events_of("ToyA"));
  EXPECT_EQ(host::Command::nothing, host::RunCommandByName(L"NoSuchCommand", true, nullptr));
  EXPECT_NE(std::wstring::npos, host::driver::CommandLineText().find(L"Unknown command: NoSuchCommand"));
  EXPECT_EQ(module, GetModuleHandleW(L"toya.SO"));

  host::driver::ClearModuleEvents();
  ASSERT_TRUE(host::UnloadPlugInModule(module));
  // The hooks run while the module's objects still exist: first OnUnloadPlugIn, then ExitInstance,
  // then the destructors. The events can be read after unmapping because the driver holds them,
  // not the module.
  EXPECT_EQ(joined({"OnUnloadPlugIn", "ExitInstance"}, kDestruction), events_of("ToyA"));
  EXPECT_EQ(nullptr, GetModuleHandleW(L"ToyA.so"));
  EXPECT_EQ(nullptr, host::FindCommand(L"ToyRun"));
  // The handle is stale by now, and a second unload must answer false.
  EXPECT_FALSE(host::UnloadPlugInModule(module));
}

TEST_F(PlugIns, AModuleThatRefusesToLoadIsUnmappedWithoutItsUnloadHook) {
  host::driver::SetToyLoadAnswer(FALSE);
  EXPECT_EQ(nullptr, host::LoadPlugInModule(toy("ToyA")));
  // The refusal comes from OnLoadPlugIn, after InitInstance has succeeded, so ExitInstance still
  // has to balance it, while OnUnloadPlugIn is left out for a plug-in that did not load.
  EXPECT_EQ(joined(joined(kConstruction, {"InitInstance", "OnLoadPlugIn", "ExitInstance"}),
                   kDestruction),
            events_of("ToyA"));
  EXPECT_EQ(nullptr, host::FindCommand(L"ToyRun"));
  EXPECT_NE(std::wstring::npos, host::driver::CommandLineText().find(L"ToyA.so"));
}

TEST_F(PlugIns, ModulesWithAMissingExportOrAnotherSdkAreRefusedBeforeAnyHook) {
  struct Case {
    const char* name;
    const wchar_t* reason;
  };
  const Case cases[] = {{"ToyNoFax", L"does not export PlugInDeveloperFax"},
                        {"ToyNextSdk", L"SDK version 201103036"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would also see the first one's report. The events need no
    // clearing, as events_of filters by toy name.
    host::driver::ClearCommandLine();
    EXPECT_EQ(nullptr, host::LoadPlugInModule(toy(c.name)));
    // Mapping a module already runs its static constructors, so construction and destruction
    // appear even for a module refused before InitInstance.
    EXPECT_EQ(joined(kConstruction, kDestruction), events_of(c.name));  // no hook ran
    const std::wstring line = host::driver::CommandLineText();
    EXPECT_NE(std::wstring::npos, line.find(geo::WideFromUtf8(c.name, std::strlen(c.name)) + L".so"));
    EXPECT_NE(std::wstring::npos, line.find(c.reason)) << geo::Utf8FromWide(line.c_str(), line.size());
  }
}

TEST_F(PlugIns, ATakenCommandNameRefusesTheSecondModuleAndTheFirstKeepsIt) {
  const HMODULE first = host::LoadPlugInModule(toy("ToyA"));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(nullptr, host::LoadPlugInModule(toy("ToyB")));
  EXPECT_NE(std::wstring::npos, host::driver::CommandLineText().find(L"\"ToyRun\" is taken"));
  const HMODULE other = host::LoadPlugInModule(toy("ToyC"));  // a command of its own is fine
  EXPECT_NE(nullptr, other);
  host::driver::ClearModuleEvents();
  // Turning ToyB away must not remove the name ToyRun, which still leads to ToyA's command.
  EXPECT_EQ(host::Command::success, host::RunCommandByName(L"ToyRun", true, nullptr));
  EXPECT_EQ((std::vector<std::string>{"run interactive"}), events_of("ToyA"));
  EXPECT_TRUE(host::UnloadPlugInModule(other));
  EXPECT_TRUE(host::UnloadPlugInModule(first));
}

TEST_F(PlugIns, AModuleWhoseApplicationDoesNotStartIsRefused) {
  host::driver::SetToyInitAnswer(FALSE);
  EXPECT_EQ(nullptr, host::LoadPlugInModule(toy("ToyA")));
  // ExitInstance runs even though InitInstance answered FALSE, and the load stops before
  // OnLoadPlugIn.
  EXPECT_EQ(joined(joined(kConstruction, {"InitInstance", "ExitInstance"}), kDestruction),
            events_of("ToyA"));  // no OnLoadPlugIn
  EXPECT_NE(std::wstring::npos, host::driver::CommandLineText().find(L"did not start"));
}

// A module's own classes and windows go before it is unmapped, so nothing
// is left to call into its code.
TEST_F(PlugIns, UnloadingTakesAwayTheModulesWindowsAndClasses) {
  // A baseline, so windows that already exist in the process do not disturb the counts below.
  const int windows_before = host::driver::WindowCount();
  const HMODULE module = host::LoadPlugInModule(toy("ToyA"));
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(windows_before + 1, host::driver::WindowCount());
  // ToyA made one window itself while loading; this second one is made by the test from ToyA's
  // class. Unloading must destroy both, whoever created them.
  const HWND probe = CreateWindowExW(0, L"ToyAWindow", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, probe);
  ASSERT_TRUE(host::UnloadPlugInModule(module));
  EXPECT_EQ(windows_before, host::driver::WindowCount());
  EXPECT_FALSE(IsWindow(probe));
  EXPECT_EQ(nullptr, CreateWindowExW(0, L"ToyAWindow", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                                     nullptr, nullptr, nullptr));
  // The same module loads again, its class registered anew.
  const HMODULE again = host::LoadPlugInModule(toy("ToyA"));
  ASSERT_NE(nullptr, again);
  EXPECT_TRUE(host::UnloadPlugInModule(again));
}

TEST_F(PlugIns, AFileThatIsNoModuleIsRefusedNamingIt) {
  EXPECT_EQ(nullptr, host::LoadPlugInModule(toy("NoSuchToy")));
  EXPECT_NE(std::wstring::npos, host::driver::CommandLineText().find(L"NoSuchToy.so"));
}

TEST_F(PlugIns, AModuleInstalledUnderAWindowsPathIsFoundByItsFileName) {
  // The first path is the file to map, the second the path the module is known by; lookups then
  // use the file name of the second.
  const HMODULE module = host::LoadPlugInModule(toy("ToyA"), L"C:\\Tools\\Toy\\ToyA.so");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(module, GetModuleHandleW(L"toya.SO"));
  wchar_t path[512];
  // The path has 20 characters and the answer leaves out the terminating null.
  EXPECT_EQ(20u, GetModuleFileNameW(module, path, 512));
  EXPECT_STREQ(L"C:\\Tools\\Toy\\ToyA.so", path);
  wchar_t short_path[10];
  // A buffer that is too small gets the first 9 characters and a null, and the answer is the
  // buffer size, 10. Callers detect a cut path by that equality.
  EXPECT_EQ(10u, GetModuleFileNameW(module, short_path, 10));
  EXPECT_STREQ(L"C:\\Tools\\", short_path);
  EXPECT_TRUE(host::UnloadPlugInModule(module));
}

}  // namespace
