// The plug-in's frame as the host's loader takes it: the load gate on the
// kernel's start, the panel registered once, unloading that may repeat,
// the information exports, the commands and the resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <regex>
#include <string>

#include "driver.h"
#include "knot_buffer.h"
#include "pelkor/pelkor_kernel.h"
#include "host_adapter.h"
#include "module_host.h"
#include "plugin_shell.h"
#include "resources/resources.h"
#include "session/kernel_seam.h"
#include "text/utf8.h"

namespace {

namespace seam = host::kernel_seam;

const std::string kAddon = PELKOR_ADDON_MODULE;

// The registered tabs of that class.
long tabs_of_class(const std::string& class_name) {
  const auto& tabs = host::DockBarTabs();
  return std::count_if(tabs.begin(), tabs.end(),
                       [&](const host::DockBarTab& tab) { return tab.class_name == class_name; });
}

// Converted to UTF-8 so that the text can be searched as a std::string and printed in failure
// messages.
std::string command_line() {
  const std::wstring text = host::driver::CommandLineText();
  return geo::Utf8FromWide(text.c_str(), text.size());
}

class PlugInShell : public testing::Test {
 protected:
  void SetUp() override { module_host::CleanHost(); }

  // Runs for each test, so module_ may be null here: some tests do not load the module, and one
  // unloads it itself.
  void TearDown() override { module_host::ReleaseModule(module_); }

  // Loads the module once the kernel is stopped.
  void Load() {
    module_ = host::LoadPlugInModule(kAddon);
    ASSERT_NE(nullptr, module_) << command_line();
  }

  // Null while nothing is loaded. A test that unloads the module must set it back to null, or
  // TearDown would release the same handle again.
  HMODULE module_ = nullptr;
};

TEST_F(PlugInShell, ARunningKernelRefusesTheLoadAndStaysRunning) {
  // The test and the module share one kernel, so starting it here is what the module's load finds
  // already running.
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  EXPECT_EQ(nullptr, host::LoadPlugInModule(kAddon));
  // The refusal has to come before the panel is registered, or a tab would remain for a module
  // that is not loaded.
  EXPECT_TRUE(host::DockBarTabs().empty());
  EXPECT_NE(std::string::npos, command_line().find("refused to load")) << command_line();
  // Still the test's kernel: a second start is refused by the kernel.
  EXPECT_EQ(VK_STATUS_ALREADY_INITIALIZED, VK_initialize_kernel());
}

TEST_F(PlugInShell, LoadStartsTheKernelAndRegistersThePanelOnce) {
  Load();
  EXPECT_EQ(1, tabs_of_class("CPelkorDialog"));
  // One tab of the panel's class and one tab in all, so the load has registered no other.
  ASSERT_EQ(1u, host::DockBarTabs().size());
  const host::DockBarTab& tab = host::DockBarTabs().front();
  EXPECT_EQ(2000u, tab.dialog_id);
  EXPECT_EQ(L"Pelkor", tab.caption);
  EXPECT_EQ(PelkorPlugInId(), tab.plug_in_id);
  // The test has not started the kernel itself, so this answer shows that the load did.
  EXPECT_EQ(VK_STATUS_ALREADY_INITIALIZED, VK_initialize_kernel());
}

TEST_F(PlugInShell, UnloadingTwiceStopsTheKernelAndEmptiesTheKnotBuffers) {
  Load();
  ASSERT_TRUE(host::UnloadPlugInModule(module_));
  module_ = nullptr;
  // The same hook of this program's plug-in object, on grown buffers,
  // then again on a stopped kernel and empty buffers.
  CPelkorPlugIn plug_in;
  ASSERT_TRUE(g_u_knot_buffer.Reserve(kUKnotBufferLeast));
  ASSERT_TRUE(g_v_knot_buffer.Reserve(kVKnotBufferLeast));
  // Set by hand so that the later check for 0 proves a reset; Reserve provides room, and the count
  // is kept apart from it.
  g_u_knot_buffer.count = 12;
  for (int call = 0; call < 2; ++call) {
    plug_in.OnUnloadPlugIn();
    for (const KnotBuffer* buffer : {&g_u_knot_buffer, &g_v_knot_buffer}) {
      EXPECT_EQ(nullptr, buffer->values) << call;
      EXPECT_EQ(0u, buffer->count) << call;
      EXPECT_EQ(0u, buffer->capacity) << call;
    }
  }
  // The status speaks of the kernel and not of the id passed, so any call that needs a running
  // kernel would do.
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_generate_solution(1));
}

TEST_F(PlugInShell, KnotBuffersOnlyGrow) {
  KnotBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(80));
  // Kept for comparison: a smaller request must leave the block where it is, so that pointers into
  // it stay valid.
  const double* first = buffer.values;
  ASSERT_TRUE(buffer.Reserve(40));
  EXPECT_EQ(first, buffer.values);
  EXPECT_EQ(80u, buffer.capacity);
  ASSERT_TRUE(buffer.Reserve(404));
  // Growth goes to exactly the size asked for: 80 stays 80 after a request for 40, then becomes
  // 404, with no rounding up. The second Free below finds the buffer already empty and must do no
  // harm.
  EXPECT_EQ(404u, buffer.capacity);
  buffer.Free();
  buffer.Free();
  EXPECT_EQ(nullptr, buffer.values);
}

TEST_F(PlugInShell, TheLoaderReadsTheInformationExports) {
  Load();
  const host::PlugInInformation* info = host::PlugInInformationOf(module_);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(201103035, info->sdk_version);
  EXPECT_EQ(201604045, info->sdk_service_release);
  EXPECT_EQ("3.0.3.0", info->version);
  EXPECT_EQ(L"Pelkor", info->name);
  EXPECT_FALSE(info->website.empty());
  EXPECT_EQ(info->website, info->update_url);
  EXPECT_NE(std::wstring::npos, info->address.find(L"\r\n"));
  for (const std::wstring* text : {&info->organization, &info->country, &info->phone, &info->fax, &info->email})
    EXPECT_FALSE(text->empty());

  const std::string id = geo::Utf8FromWide(info->id.c_str(), info->id.size());
  // regex_match has to cover the whole text, so braces or spaces around the id fail. The shape is
  // 8-4-4-4-12 hex digits in either case.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}"))) << id;
  const geo::Uuid parsed = geo::UuidFromString(info->id.c_str());
  // An id made up of zeros would pass the pattern as well, so the parsed value is checked
  // separately.
  EXPECT_FALSE(geo::UuidIsNil(parsed));
  // The plug-in object's query parses the same text on every call; the
  // module's panel reports what it answered.
  const CPelkorPlugIn plug_in;
  EXPECT_EQ(parsed, plug_in.PlugInID());
  EXPECT_EQ(parsed, plug_in.PlugInID());
  EXPECT_EQ(parsed, host::DockBarTabs().front().plug_in_id);
  EXPECT_STREQ(L"Pelkor", plug_in.PlugInName());
  EXPECT_STREQ(L"3.0.3.0", plug_in.PlugInVersion());
}

TEST_F(PlugInShell, TheLoaderFindsBothCommandsWhoseRunsSucceed) {
  Load();
  for (const wchar_t* name : {L"Pelkor", L"PelkorHelp"}) {
    host::Command* command = host::FindCommand(name);
    ASSERT_NE(nullptr, command) << geo::Utf8FromWide(name, std::wcslen(name));
    EXPECT_STREQ(name, command->LocalCommandName());
    // Looking a command up by its id must lead back to the same object as its name does. With
    // equal ids the two commands could not both pass, and the comparison after the loop names that
    // cause directly.
    EXPECT_EQ(command, host::FindCommand(command->CommandUUID()));
    EXPECT_EQ(pelkor_host::kCommandSuccess, host::RunCommandByName(name, true, nullptr));
  }
  EXPECT_NE(host::FindCommand(L"Pelkor")->CommandUUID(), host::FindCommand(L"PelkorHelp")->CommandUUID());
}

TEST_F(PlugInShell, TheModuleCarriesItsPanelTemplateVersionAndManifest) {
  Load();
  const host::ResourceSet* resources = host::ResourcesOfModule(kAddon);
  ASSERT_NE(nullptr, resources);
  EXPECT_NE(nullptr, resources->Dialog(2000));
  const host::VersionInfo* version = resources->Version();
  ASSERT_NE(nullptr, version);
  EXPECT_EQ((3u << 16) | 0u, version->file_version_ms);
  EXPECT_EQ((3u << 16) | 0u, version->file_version_ls);
  EXPECT_EQ(version->file_version_ms, version->product_version_ms);
  EXPECT_EQ(version->file_version_ls, version->product_version_ls);
  const std::pair<const wchar_t*, const wchar_t*> texts[] = {
      {L"FileVersion", L"3.0.3.0"},           {L"ProductVersion", L"3.0.3.0"},
      {L"FileDescription", L"Pelkor Plugin"}, {L"InternalName", L"PelkorAddon.so"},
      {L"OriginalFilename", L"PelkorAddon.so"}, {L"ProductName", L"Pelkor"}};
  for (const auto& text : texts) {
    std::wstring value;
    EXPECT_TRUE(version->Text(text.first, &value)) << geo::Utf8FromWide(text.first, std::wcslen(text.first));
    EXPECT_EQ(text.second, value);
  }
  ASSERT_EQ(1u, version->translations.size());
  EXPECT_EQ(0x0409u, version->translations[0]);
  std::string manifest;
  ASSERT_TRUE(resources->Manifest(&manifest));
  EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\""));
  // The tag is searched without its closing bracket, so that attributes such as a namespace may
  // follow the name.
  EXPECT_NE(std::string::npos, manifest.find("<dpiAware"));
}

TEST(HostAdapter, NamesTheHostValuesThePlugInKnowsAsNumbers) {
  // The expected values are written as bare numbers on purpose: comparing with the host's own
  // names would hide a change of their values. Enumerators are cast first, since they are checked
  // as integers.
  EXPECT_EQ(0, pelkor_host::kCommandSuccess);
  EXPECT_EQ(1, pelkor_host::kCommandCancel);
  EXPECT_EQ(2, pelkor_host::kPickNothing);
  EXPECT_EQ(5u, pelkor_host::kPickPointsAndCurves);
  EXPECT_EQ(2, static_cast<int>(pelkor_host::kMillimetres));
  EXPECT_EQ(1, static_cast<int>(pelkor_host::kOuterLoop));
  EXPECT_EQ(1, static_cast<int>(pelkor_host::kBoundaryTrim));
  // The two channels are separate single bits, so they can be joined with a bitwise or without one
  // hiding the other.
  EXPECT_EQ(0x80u, pelkor_host::kChannelDrawObject);
  EXPECT_EQ(0x800u, pelkor_host::kChannelDrawForeground);
  EXPECT_EQ(3, pelkor_host::kResizeWithPanel);
}

}  // namespace
