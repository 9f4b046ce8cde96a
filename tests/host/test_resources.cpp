// The toy module's resources, compiled by the resource step and linked
// into this program, read back through the host: the panel template, the
// string table, the icon, the version resource and the manifest; dialog
// units in pixels; and every damaged .res refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_controls.h"
#include "resources/module_resources.h"
#include "resources/rc_defines.h"
#include "resources/resources.h"
#include "runtime/modules.h"
#include "text/wide_string.h"
#include "toy_resource_ids.h"
#include "windows/windows.h"

namespace {

// Any address in this program: the toy's resources are registered under it.
const void* AddressInThisProgram() {
  // A function's own address lies inside the module that contains it, which is what the lookups by
  // address need.
  return reinterpret_cast<const void*>(&AddressInThisProgram);
}

// Throws instead of returning null, so gtest reports a failed test where a null dereference would
// end the whole program. The reference is to the host's entry, which a new registration for this
// module can replace.
const host::ModuleResources& ToyEntry() {
  const host::ModuleResources* entry = host::FindModuleResourcesAt(AddressInThisProgram());
  if (entry == nullptr) throw std::runtime_error("the toy's resources are not registered");
  return *entry;
}

// Separates two failures: ToyEntry throws when nothing is registered, and this one when the bytes
// are registered but could not be parsed, adding the parser's reason.
const host::ResourceSet& Toy() {
  const host::ResourceSet* set = host::ResourcesOfModuleAt(AddressInThisProgram());
  if (set == nullptr) throw std::runtime_error("the toy's resources are unreadable: " + ToyEntry().error);
  return *set;
}

// A copy, so the tests can cut and damage the image without touching the bytes that the registered
// resources were read from.
std::vector<unsigned char> ToyBytes() {
  const host::ModuleResources& entry = ToyEntry();
  return std::vector<unsigned char>(entry.bytes, entry.bytes + entry.size);
}

constexpr std::uint32_t kChildVisible = WS_CHILD | WS_VISIBLE;

TEST(ToyResources, PanelTemplateHeaderAndFontReadBack) {
  const host::DialogTemplate* panel = Toy().Dialog(IDD_TOY_PANEL);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->extended);
  // The full style is compared, so a bit added or dropped by the resource step fails here. The
  // cast gives both sides the same unsigned type.
  EXPECT_EQ(panel->style, static_cast<std::uint32_t>(DS_SETFONT | DS_FIXEDSYS | WS_CHILD | WS_SYSMENU));
  EXPECT_EQ(panel->ex_style, 0u);
  // These are dialog units, not pixels. At the default base units, 142 by 368 becomes 213 by 598,
  // as the conversion test below works out.
  EXPECT_EQ((std::vector<int>{panel->x, panel->y, panel->cx, panel->cy}),
            (std::vector<int>{0, 0, 142, 368}));
  // A missing menu must read as an empty name and not as ordinal 0, so is_ordinal is checked along
  // with the text.
  EXPECT_FALSE(panel->menu.is_ordinal);
  EXPECT_EQ(panel->menu.name, L"");
  EXPECT_EQ(panel->window_class.name, L"");
  EXPECT_EQ(panel->title, L"");
  ASSERT_TRUE(panel->has_font);
  EXPECT_EQ(panel->font.point_size, 8);
  EXPECT_EQ(panel->font.weight, 400);
  EXPECT_FALSE(panel->font.italic);
  EXPECT_EQ(panel->font.charset, 0);
  EXPECT_EQ(panel->font.face, L"MS Shell Dlg");
}

TEST(ToyResources, PanelControlsReadBackInTemplateOrder) {
  // A row holds id, class, title, x, y, cx, cy, style and extended style. The two labels have the
  // id -1, which the extended form stores in full width. WS_GROUP on Contact and on Loose starts a
  // group there, so Contact, Tangent and Curvature exclude one another without touching Loose.
  const ExpectedControl expected[] = {
      {IDC_TOY_CREATE, L"Button", L"Create", 17, 351, 32, 14,
       kChildVisible | BS_PUSHBUTTON | WS_TABSTOP, 0},
      {IDC_TOY_CANCEL, L"Button", L"Cancel", 51, 351, 32, 14,
       kChildVisible | BS_PUSHBUTTON | WS_TABSTOP, 0},
      {IDC_TOY_LIST, L"ListBox", L"", 8, 18, 125, 84,
       kChildVisible | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER |
           WS_TABSTOP,
       0},
      {-1, L"Static", L"Continuity:", 8, 108, 42, 8, kChildVisible | SS_LEFT | WS_GROUP, 0},
      {IDC_TOY_CONTACT, L"Button", L"Contact", 15, 120, 41, 10,
       kChildVisible | BS_AUTORADIOBUTTON | WS_GROUP, 0},
      {IDC_TOY_TANGENT, L"Button", L"Tangent", 15, 132, 43, 10, kChildVisible | BS_AUTORADIOBUTTON,
       0},
      {IDC_TOY_CURVATURE, L"Button", L"Curvature", 15, 144, 49, 10,
       kChildVisible | BS_AUTORADIOBUTTON, 0},
      {-1, L"Static", L"Topology:", 8, 156, 36, 8, kChildVisible | SS_LEFT | WS_GROUP, 0},
      {IDC_TOY_LOOSE, L"Button", L"Loose", 15, 168, 41, 10,
       kChildVisible | BS_AUTORADIOBUTTON | WS_GROUP, 0},
      {IDC_TOY_BOUNDARY, L"Button", L"Boundary Constraint", 15, 180, 82, 10,
       kChildVisible | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
      {IDC_TOY_SLIDER, L"msctls_trackbar32", L"", 65, 291, 73, 12,
       kChildVisible | TBS_AUTOTICKS | WS_TABSTOP, 0},
      {IDC_TOY_SEPARATOR, L"Static", L"", 49, 9, 89, 1, kChildVisible | SS_ETCHEDFRAME,
       WS_EX_STATICEDGE},
      {IDC_TOY_FLOW, L"ComboBox", L"", 46, 275, 88, 30,
       kChildVisible | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
      {IDC_TOY_HELP, L"Button", L"Help", 85, 351, 32, 14, kChildVisible | BS_PUSHBUTTON | WS_TABSTOP,
       0},
  };
  const host::DialogTemplate* panel = Toy().Dialog(IDD_TOY_PANEL);
  ASSERT_NE(panel, nullptr);
  ExpectTemplateControls(*panel, expected);
}

TEST(ToyResources, PlainDialogFormReadsBack) {
  const host::DialogTemplate* plain = Toy().Dialog(IDD_TOY_PLAIN);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->extended);
  // The mask limits the check to these two bits; other style bits of the plain dialog are left
  // open.
  EXPECT_EQ(plain->style & (DS_SETFONT | WS_CHILD), static_cast<std::uint32_t>(DS_SETFONT | WS_CHILD));
  EXPECT_EQ((std::vector<int>{plain->x, plain->y, plain->cx, plain->cy}),
            (std::vector<int>{10, 20, 100, 50}));
  EXPECT_EQ(plain->title, L"Plain");
  ASSERT_TRUE(plain->has_font);
  EXPECT_EQ(plain->font.point_size, 9);
  EXPECT_EQ(plain->font.face, L"MS Shell Dlg");
  ASSERT_EQ(plain->controls.size(), 2u);
  // The plain form stores a WORD id: IDC_STATIC's 0xFFFF reads as -1.
  EXPECT_EQ(plain->controls[0].id, -1);
  EXPECT_EQ(plain->controls[0].ClassName(), L"Static");
  EXPECT_EQ(plain->controls[0].title.name, L"Plain:");
  EXPECT_EQ(plain->controls[1].id, IDC_TOY_PLAIN_SLIDER);
  EXPECT_EQ(plain->controls[1].ClassName(), L"msctls_trackbar32");
  EXPECT_EQ(plain->controls[1].style,
            static_cast<std::uint32_t>(kChildVisible | TBS_AUTOTICKS | WS_TABSTOP));
  EXPECT_EQ((std::vector<int>{plain->controls[1].x, plain->controls[1].y, plain->controls[1].cx,
                              plain->controls[1].cy}),
            (std::vector<int>{4, 16, 80, 12}));
  // An id without a dialog answers null, which callers have to check before using the template.
  EXPECT_EQ(Toy().Dialog(IDD_TOY_PLAIN + 100), nullptr);
}

TEST(DialogControlClass, OrdinalsAndNamesOfAnyCaseGiveOneSpelling) {
  struct Case {
    host::ResourceId stored;
    const wchar_t* expected;
  };
  // The ordinals 0x80 to 0x85 stand for the predefined window classes. 0x86 is not one of them, so
  // it is written as its decimal number, #134. Known names get one spelling whatever case was
  // stored, and an unknown name such as ToyClass passes through unchanged.
  const Case cases[] = {
      {host::ResourceId::Ordinal(0x80), L"Button"},
      {host::ResourceId::Ordinal(0x81), L"Edit"},
      {host::ResourceId::Ordinal(0x82), L"Static"},
      {host::ResourceId::Ordinal(0x83), L"ListBox"},
      {host::ResourceId::Ordinal(0x84), L"ScrollBar"},
      {host::ResourceId::Ordinal(0x85), L"ComboBox"},
      {host::ResourceId::Ordinal(0x86), L"#134"},
      {host::ResourceId::Name(L"BUTTON"), L"Button"},
      {host::ResourceId::Name(L"listbox"), L"ListBox"},
      {host::ResourceId::Name(L"ComboBox"), L"ComboBox"},
      {host::ResourceId::Name(L"MSCTLS_TRACKBAR32"), L"msctls_trackbar32"},
      {host::ResourceId::Name(L"ToyClass"), L"ToyClass"},
  };
  for (const Case& c : cases) {
    host::DialogControl control;
    control.window_class = c.stored;
    EXPECT_EQ(control.ClassName(), c.expected);
  }
}

TEST(DialogUnits, ConvertAsMulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int du;
    bool vertical;
    host::DialogBaseUnits base;
    int px;
  };
  // Across, pixels are units times base width over 4; down, units times base height over 8. The
  // empty braces take the default base, 6 by 13 by these figures: 17 * 6 / 4 is 25.5 and gives 26,
  // -17 gives -26, and 14 * 13 / 8 is 22.75 and gives 23. With a base of 8 by 16, 17 across is
  // exactly 34 and 14 down is 28.
  const Case cases[] = {
      {17, false, {}, 26}, {351, true, {}, 570}, {32, false, {}, 48},  {14, true, {}, 23},
      {142, false, {}, 213}, {368, true, {}, 598}, {-17, false, {}, -26}, {0, true, {}, 0},
      {17, false, {8, 16}, 34}, {14, true, {8, 16}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.du) + (c.vertical ? " du down" : " du across"));
    EXPECT_EQ(c.vertical ? host::DialogUnitsToPixelsY(c.du, c.base)
                         : host::DialogUnitsToPixelsX(c.du, c.base),
              c.px);
  }
}

TEST(DialogUnits, MulDivFailsWithMinusOneOnZeroDivisorOrOverflow) {
  struct Case {
    int number, numerator, denominator, result;
  };
  // 5 * 1 / 2 is 2.5 and rounds to 3; a negative quotient rounds to -3, whichever operands carry
  // the sign. 0x40000000 * 2 is one more than an int can hold and gives -1, while 0x3FFFFFFF * 2
  // still fits. -0x40000000 * 2 is exactly the smallest int, written as -0x7FFFFFFF - 1 because
  // its magnitude is no int literal. As -1 can also be a true quotient, the result alone does not
  // prove failure.
  const Case cases[] = {
      {5, 1, 2, 3},    {-5, 1, 2, -3},          {5, -1, 2, -3},
      {-5, -1, -2, -3}, {7, 1, 0, -1},          {0x40000000, 2, 1, -1},
      {0x3FFFFFFF, 2, 1, 0x7FFFFFFE},            {-0x40000000, 2, 1, -0x7FFFFFFF - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " * " + std::to_string(c.numerator) + " / " +
                 std::to_string(c.denominator));
    EXPECT_EQ(host::MulDiv(c.number, c.numerator, c.denominator), c.result);
  }
}

TEST(ToyResources, StringTableTextsKeepEscapesAndDoubledQuotes) {
  struct Case {
    int id;
    bool found;
    const wchar_t* text;
  };
  const Case cases[] = {
      {IDS_TOY_PROMPT, true, L"Select toy curves and points"},
      {IDS_TOY_FAILURE, true, L"The toy cannot make a surface from these constraints.\n"},
      {IDS_TOY_QUOTED, true, L"Press \"Create\" to build it"},
      {IDS_TOY_CURVE, true, L"Curve"},
      // Neighbours in the same block of 16, and an id of no block.
      {IDS_TOY_PROMPT - 1, false, L""},
      {IDS_TOY_CURVE + 1, false, L""},
      {9999, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("string " + std::to_string(c.id));
    // Filled beforehand so that a failed lookup has to empty the text; leaving the caller's old
    // value in place would fail the comparison below.
    std::wstring text = L"stale";
    EXPECT_EQ(Toy().String(c.id, &text), c.found);
    EXPECT_EQ(text, c.text);
  }
  std::wstring failure;
  ASSERT_TRUE(Toy().String(IDS_TOY_FAILURE, &failure));
  // The escape in the script must arrive as a single line feed, neither doubled nor left as a
  // backslash and a letter.
  EXPECT_EQ(std::count(failure.begin(), failure.end(), L'\n'), 1);
}

TEST(ToyResources, IconHasFourImagesOnlyTheLargestAsPng) {
  const host::IconGroup* icon = Toy().Icon(IDI_TOY_ICON);
  ASSERT_NE(icon, nullptr);
  std::vector<int> widths, heights, bits;
  std::vector<bool> png;
  // The properties are collected in group order, so one comparison per property checks both the
  // number of images and their order.
  for (const host::IconImage& image : icon->images) {
    widths.push_back(image.width);
    heights.push_back(image.height);
    bits.push_back(image.bit_count);
    png.push_back(image.is_png);
  }
  // An icon directory stores width and height in one byte each, where 256 does not fit and is
  // written as 0. The reader has to turn that 0 back into 256.
  EXPECT_EQ(widths, (std::vector<int>{256, 48, 32, 16}));
  EXPECT_EQ(heights, (std::vector<int>{256, 48, 32, 16}));
  EXPECT_EQ(bits, (std::vector<int>{32, 32, 32, 32}));
  EXPECT_EQ(png, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Toy().Icon(IDI_TOY_ICON + 1), nullptr);
  // The id exists, but as a dialog, so the lookup has to go by resource type as well as by id.
  EXPECT_EQ(Toy().Icon(IDD_TOY_PANEL), nullptr);
}

TEST(ToyResources, VersionResourceReadsBack) {
  const host::VersionInfo* version = Toy().Version();
  ASSERT_NE(version, nullptr);
  // A version packs two 16-bit parts into each half: 1.2 becomes 0x00010002 and 3.4 becomes
  // 0x00030004.
  EXPECT_EQ(version->file_version_ms, 0x00010002u);
  EXPECT_EQ(version->file_version_ls, 0x00030004u);
  EXPECT_EQ(version->product_version_ms, 0x00010002u);
  EXPECT_EQ(version->product_version_ls, 0x00030004u);
  EXPECT_EQ(version->file_flags_mask, static_cast<std::uint32_t>(VS_FFI_FILEFLAGSMASK));
  EXPECT_EQ(version->file_os, static_cast<std::uint32_t>(VOS_NT_WINDOWS32));
  EXPECT_EQ(version->file_type, static_cast<std::uint32_t>(VFT_DLL));
  EXPECT_EQ(version->file_subtype, static_cast<std::uint32_t>(VFT2_UNKNOWN));
  ASSERT_EQ(version->string_tables.size(), 1u);
  // The key is two hexadecimal numbers run together, language 0409 and code page 0000. The
  // translation checked at the end must name the same pair, with the language in its low word:
  // 0x00000409.
  EXPECT_EQ(version->string_tables[0].key, L"04090000");
  EXPECT_EQ(version->string_tables[0].strings.size(), 8u);
  const std::pair<const wchar_t*, const wchar_t*> texts[] = {
      {L"FileDescription", L"Toy module"}, {L"FileVersion", L"1.2.3.4"},
      {L"OriginalFilename", L"ToyA.so"},   {L"ProductName", L"Toy"},
      {L"NoSuchKey", L""},
  };
  for (const auto& entry : texts) {
    std::wstring text;
    // The expected answer is derived from the text: an empty one means the key is absent. A key
    // that is present with an empty value would therefore not fit this table.
    EXPECT_EQ(version->Text(entry.first, &text), *entry.second != L'\0');
    EXPECT_EQ(text, entry.second);
  }
  EXPECT_EQ(version->translations, (std::vector<std::uint32_t>{0x0409}));
}

TEST(ToyResources, ManifestReadsBackUnderItsId) {
  std::string manifest;
  ASSERT_TRUE(Toy().Manifest(&manifest));
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // manifest begins with the XML declaration.
  EXPECT_EQ(manifest.rfind("<?xml", 0), 0u);
  EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
  // The manifest must also be found as a plain resource, under the id meant for isolation-aware
  // libraries and not the one for programs.
  EXPECT_NE(Toy().Find(host::ResourceId::Ordinal(RT_MANIFEST),
                       host::ResourceId::Ordinal(ISOLATIONAWARE_MANIFEST_RESOURCE_ID)),
            nullptr);
}

// The offset of a resource's data in the .res image.
std::size_t DataOffset(const std::vector<unsigned char>& bytes, const host::Resource& resource) {
  // Gives the first place where the bytes occur, so it suits data that does not appear earlier in
  // the image. Data that is not found gives the image size, and empty data gives 0.
  return static_cast<std::size_t>(
      std::search(bytes.begin(), bytes.end(), resource.data.begin(), resource.data.end()) -
      bytes.begin());
}


// Compares contents and not addresses, as the two records belong to different resource sets. Type
// and name may each be an ordinal or a string, so they are compared through Matches.
bool SameRecord(const host::Resource& a, const host::Resource& b) {
  return a.type.Matches(b.type) && a.name.Matches(b.name) && a.language == b.language &&
         a.data == b.data;
}

// A .res carries no length or count of its own, so a prefix that ends
// exactly between two records is a whole .res of the records before; every
// other prefix cuts a record and must be refused.
TEST(ToyResources, EveryTruncationThatCutsARecordIsRefused) {
  const std::vector<unsigned char> bytes = ToyBytes();
  const std::vector<host::Resource>& all = Toy().Resources();
  ASSERT_GT(bytes.size(), 32u);
  std::size_t whole_prefixes = 0;
  // Starts with the empty prefix and stops short of the full image, so an accepted prefix must
  // lack at least one record.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    // A copy of exactly `length` bytes, so a read past it is the
    // sanitizer's to catch.
    const std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + length);
    host::ResourceSet set;
    std::string error;
    // A refusal must give a reason and leave no records, not even the intact ones before the cut.
    if (!set.Parse(prefix.data(), prefix.size(), &error)) {
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(set.Resources().empty());
      continue;
    }
    ++whole_prefixes;
    const std::size_t kept = set.Resources().size();
    ASSERT_LT(kept, all.size());
    for (std::size_t i = 0; i < kept; ++i) EXPECT_TRUE(SameRecord(set.Resources()[i], all[i]));
    // Proves that the accepted prefix ends on a record boundary. A record starts with its data
    // size, and its header size follows 4 bytes in, low byte first; two bytes are enough for
    // headers this short. If a record really starts at length, the data of the first one left out
    // lies exactly that header size further on.
    const std::size_t next_header_size = bytes[length + 4] | (bytes[length + 5] << 8);
    EXPECT_EQ(DataOffset(bytes, all[kept]), length + next_header_size);
  }
  EXPECT_LT(whole_prefixes, all.size());
}

TEST(ToyResources, DamagedRecordsAreRefusedWithTheirReason) {
  const std::vector<unsigned char> toy = ToyBytes();
  // The ordinals 5, 16 and 3 used here are the standard resource types for a dialog, a version and
  // a single icon image.
  const host::Resource* panel =
      Toy().Find(host::ResourceId::Ordinal(5), host::ResourceId::Ordinal(IDD_TOY_PANEL));
  const host::Resource* version =
      Toy().Find(host::ResourceId::Ordinal(16), host::ResourceId::Ordinal(VS_VERSION_INFO));
  const host::IconImage& large = Toy().Icon(IDI_TOY_ICON)->images.front();
  ASSERT_TRUE(panel && version);
  // An icon group only lists its images; the pixels are in a resource of their own, found by the
  // id the group gives. The front image is the 256-pixel PNG.
  const host::Resource* large_image = Toy().Find(host::ResourceId::Ordinal(3),
                                                 host::ResourceId::Ordinal(large.id));
  ASSERT_NE(large_image, nullptr);
  // Offsets within the records: DLGTEMPLATEEX's control count follows
  // dlgVer, signature, helpID, exStyle and style; VS_FIXEDFILEINFO follows
  // the root's three WORDs and its key "VS_VERSION_INFO", DWORD-aligned.
  constexpr std::size_t kDialogCountOffset = 16, kFixedInfoOffset = 40;
  struct Case {
    const char* name;
    std::size_t offset;
    std::vector<unsigned char> patch;  // bytes written over the image there
    const char* reason;
  };
  // Numbers are stored low byte first. Offset 4 is the header size of the leading entry, changed
  // from 32 to 36. The first record after it starts at 32: its data size becomes 0x7FFFFFF0, or
  // its header size, at 36, becomes 0x24, the 36 in the message. The panel has 14 controls, so a
  // count of 15 makes the reader look for one that is not there. For the version and the icon
  // image, changing the first byte is enough to spoil the signature.
  const Case cases[] = {
      {"no leading empty entry", 4, {0x24}, "empty 32-byte entry"},
      {"data larger than the file", 32, {0xF0, 0xFF, 0xFF, 0x7F}, "runs past the end of the .res"},
      {"header size that lies", 36, {0x24}, "claims 36 bytes"},
      {"one control too many", DataOffset(toy, *panel) + kDialogCountOffset, {15, 0},
       "control 15 of 15 runs past the end of the dialog template"},
      {"version without its signature", DataOffset(toy, *version) + kFixedInfoOffset, {0x78},
       "lacks its signature"},
      {"icon image neither PNG nor bitmap", DataOffset(toy, *large_image), {0x0D},
       "neither a PNG nor a bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that just one kind of damage is present and the reason can be
    // tied to it.
    std::vector<unsigned char> damaged = toy;
    std::copy(c.patch.begin(), c.patch.end(), damaged.begin() + c.offset);
    host::ResourceSet set;
    std::string error;
    EXPECT_FALSE(set.Parse(damaged.data(), damaged.size(), &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // One bad record refuses the whole image; the sound records before it are not kept.
    EXPECT_TRUE(set.Resources().empty());
  }
}

TEST(ModuleResources, RegistrationFollowsTheModuleThatHoldsTheBytes) {
  const host::ModuleResources& entry = ToyEntry();
  EXPECT_TRUE(entry.Readable());
  // Looking up by path and by address must lead to the same stored set, so the addresses are
  // compared and not the contents.
  EXPECT_EQ(host::ResourcesOfModule(entry.module_path), &entry.resources);
  // The host library itself brings no resources.
  EXPECT_EQ(host::FindModuleResourcesAt(reinterpret_cast<const void*>(&host::MulDiv)), nullptr);
  EXPECT_EQ(host::ResourcesOfModule("/no/such/module.so"), nullptr);
  // Refused at once, unlike bytes that cannot be parsed, which are registered together with an
  // error.
  EXPECT_FALSE(host::RegisterModuleResources(AddressInThisProgram(), nullptr, 0));
}

TEST(ModuleResources, UnreadableResourcesAreRecordedWithTheirReason) {
  const host::ModuleResources& toy = ToyEntry();
  // Pointer and size are copied before the entry is replaced, as they are needed at the end to
  // register the toy again.
  const unsigned char* toy_bytes = toy.bytes;
  const std::size_t toy_size = toy.size;
  // Static, because the entry is tied to the address of these bytes and would still name them if
  // an ASSERT ended the test before they are unregistered.
  static const unsigned char kGarbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Answers true although the bytes are no .res: registering records the module, and the failed
  // parse is kept in the entry's error.
  ASSERT_TRUE(host::RegisterModuleResources(AddressInThisProgram(), kGarbage, sizeof kGarbage));
  const host::ModuleResources* entry = host::FindModuleResourcesAt(AddressInThisProgram());
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->Readable());
  EXPECT_NE(entry->error.find("empty entry"), std::string::npos) << entry->error;
  // The entry exists, yet no set is handed out, so callers of this lookup get null both for
  // unreadable and for unregistered resources.
  EXPECT_EQ(host::ResourcesOfModuleAt(AddressInThisProgram()), nullptr);
  // Registrations are removed by the address of their bytes, so the same pointer that was
  // registered has to be passed.
  host::UnregisterModuleResources(kGarbage);
  EXPECT_EQ(host::FindModuleResourcesAt(AddressInThisProgram()), nullptr);
  // Puts the toy's resources back. Tests that run later in this program read them through ToyEntry
  // and would throw without this.
  ASSERT_TRUE(host::RegisterModuleResources(AddressInThisProgram(), toy_bytes, toy_size));
  EXPECT_NE(host::ResourcesOfModuleAt(AddressInThisProgram()), nullptr);
}

TEST(ModuleResources, AModuleBringsItsResourcesWhileMapped) {
  const std::string path = PELKOR_TOY_RESOURCES_MODULE;
  // Checked before mapping, because a module already loaded would make the lookups after dlopen
  // prove nothing.
  ASSERT_EQ(host::FindModuleResources(path), nullptr);
  // Mapping alone must bring the resources in; the test makes no registering call of its own.
  // RTLD_NOW resolves all functions here, so a missing one fails at this line.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const host::ResourceSet* resources = host::ResourcesOfModule(path);
  ASSERT_NE(resources, nullptr);
  // The module carries a set of its own, separate from the one linked into this program, even
  // though both know the string Curve.
  EXPECT_NE(resources, &Toy());
  std::wstring curve;
  EXPECT_TRUE(resources->String(IDS_TOY_CURVE, &curve));
  EXPECT_EQ(curve, L"Curve");
  // Closing the last handle unmaps the module and takes its entry away, so the resources pointer
  // must not be used after this line.
  ASSERT_EQ(dlclose(module), 0);
  EXPECT_EQ(host::FindModuleResources(path), nullptr);
  // Removing the module's entry must leave this program's registration in place.
  EXPECT_NE(host::ResourcesOfModuleAt(AddressInThisProgram()), nullptr);
}

}  // namespace

namespace {

// The test program's own module, which carries the toy's resources.
HMODULE this_program() {
  // A static object lies in the program's mapped image, so its address identifies the module; a
  // plain local would be on the stack, outside every module.
  static const int anchor = 0;
  return host::RegisterModuleAt(&anchor);
}

TEST(ModuleResourceLookups, StringsAndIconsComeFromTheModulesOwnResources) {
  const HMODULE module = this_program();
  ASSERT_NE(nullptr, module);
  geo::WString text;
  EXPECT_TRUE(text.LoadResourceString(module, IDS_TOY_QUOTED));
  EXPECT_EQ(geo::WString(L"Press \"Create\" to build it"), text);
  EXPECT_FALSE(text.LoadResourceString(module, 9999));
  // The failed lookup must empty the text, which still held the string loaded before it.
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_NE(nullptr, LoadIconW(module, MAKEINTRESOURCEW(IDI_TOY_ICON)));
  // The id belongs to a dialog, so asking for it as an icon fails.
  EXPECT_EQ(nullptr, LoadIconW(module, MAKEINTRESOURCEW(IDD_TOY_PANEL)));
  // The search stays within the module that was asked: the main module has no such icon, and the
  // host does not fall back to the module that does.
  EXPECT_EQ(nullptr, LoadIconW(host::MainModule(), MAKEINTRESOURCEW(IDI_TOY_ICON)));
}

}  // namespace
