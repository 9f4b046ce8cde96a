// A module's compiled resources, read from the .res format the resource
// compiler writes: dialog templates, string tables, icon groups, the
// version resource and the manifest.  Everything is parsed and checked
// once, so a lookup never meets a malformed record.
#ifndef PELKOR_HOST_RESOURCES_H
#define PELKOR_HOST_RESOURCES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Resource types by their published ordinals.
enum class ResourceType : std::uint16_t {
  Icon = 3,
  Dialog = 5,
  String = 6,
  GroupIcon = 14,
  Version = 16,
  Manifest = 24,
};

// A resource type or name, or a class, menu or title of a dialog
// template: a 16-bit ordinal or a string.  A string that is empty means
// "none" where a template allows it (no menu, no class, empty title).
struct ResourceId {
  bool is_ordinal = false;
  std::uint16_t ordinal = 0;
  std::wstring name;

  static ResourceId Ordinal(std::uint16_t value);
  static ResourceId Name(std::wstring value);
  // Ordinals equal by value, names case-insensitively (ASCII), as the
  // platform compares resource and class names.
  bool Matches(const ResourceId& other) const;
};

// One entry of the .res: its header fields and its data bytes.
struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint32_t data_version = 0;
  std::uint16_t memory_flags = 0;
  std::uint16_t language = 0;  // LANGID, e.g. 0x0409
  std::uint32_t version = 0;
  std::uint32_t characteristics = 0;
  std::vector<unsigned char> data;
};

// The font of a template with DS_SETFONT.  The plain DIALOG form stores
// only the point size and face: weight, italic and charset stay 0.
struct DialogFont {
  std::uint16_t point_size = 0;
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charset = 0;
  std::wstring face;
};

// One control of a template, in template (tab) order.  Positions and
// sizes are in dialog units.
struct DialogControl {
  std::uint32_t help_id = 0;  // 0 in the plain DIALOG form
  std::uint32_t ex_style = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::int32_t id = 0;  // -1 for IDC_STATIC (a WORD sign-extended in DIALOG)
  ResourceId window_class;  // ordinal 0x80..0x85 or a class name
  ResourceId title;         // text, or an ordinal (e.g. an icon id)
  std::vector<unsigned char> creation_data;

  // The class under its usual spelling whatever the script wrote:
  // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" for
  // the ordinals and their names, "msctls_trackbar32" and the other
  // common-control names; any other name as stored.
  std::wstring ClassName() const;
};

// A dialog template, DIALOGEX or the plain DIALOG form.
struct DialogTemplate {
  bool extended = false;  // DIALOGEX
  std::uint32_t help_id = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  ResourceId menu;          // empty name: no menu
  ResourceId window_class;  // empty name: the dialog class
  std::wstring title;
  bool has_font = false;  // style has DS_SETFONT
  DialogFont font;
  std::vector<DialogControl> controls;
};

// One image of an icon group, in directory order.
struct IconImage {
  std::uint16_t id = 0;  // name of its RT_ICON resource
  int width = 0;         // pixels (a directory 0 means 256)
  int height = 0;
  std::uint16_t bit_count = 0;
  bool is_png = false;  // stored as PNG (told by its 8-byte signature)
  std::vector<unsigned char> data;
};

struct IconGroup {
  std::vector<IconImage> images;
};

// One StringFileInfo table, e.g. key "040904b0", its strings in order.
struct VersionStringTable {
  std::wstring key;
  std::vector<std::pair<std::wstring, std::wstring>> strings;
};

// The version resource: VS_FIXEDFILEINFO's fields, the string tables and
// the VarFileInfo translations (language in the low word, code page in
// the high word, as stored).
struct VersionInfo {
  std::uint32_t file_version_ms = 0, file_version_ls = 0;
  std::uint32_t product_version_ms = 0, product_version_ls = 0;
  std::uint32_t file_flags_mask = 0, file_flags = 0;
  std::uint32_t file_os = 0, file_type = 0, file_subtype = 0;
  std::uint32_t file_date_ms = 0, file_date_ls = 0;
  std::vector<VersionStringTable> string_tables;
  std::vector<std::uint32_t> translations;

  // The text under `key` in the first table that has it; false, empty if
  // none has.
  bool Text(const std::wstring& key, std::wstring* out) const;
};

// The resources of one module.
class ResourceSet {
 public:
  // Reads a whole .res image: the empty 32-byte entry first, then the
  // resources, each record and its padding complete.  Every malformed or
  // truncated input is refused: answers false, leaves the set empty and
  // puts the reason (what was being read, at which offset) in *error when
  // it is not null.  Never reads outside [bytes, bytes + size).
  bool Parse(const unsigned char* bytes, std::size_t size, std::string* error);

  // Every resource in file order.
  const std::vector<Resource>& Resources() const { return resources_; }
  // The first resource of that type and name, any language; null if none.
  const Resource* Find(const ResourceId& type, const ResourceId& name) const;

  // The dialog template with that ordinal name; null if none.
  const DialogTemplate* Dialog(int id) const;
  // The string-table text of `id` (block id / 16 + 1, index id % 16).
  // An absent or empty entry answers false with *out emptied.
  bool String(int id, std::wstring* out) const;
  // The icon group with that ordinal name; null if none.
  const IconGroup* Icon(int id) const;
  // The version resource; null if the module has none.
  const VersionInfo* Version() const;
  // The first RT_MANIFEST resource's bytes as text; false, empty if none.
  bool Manifest(std::string* out) const;

 private:
  struct NamedDialog {
    ResourceId name;
    DialogTemplate dialog;
  };
  struct NamedIconGroup {
    ResourceId name;
    IconGroup group;
  };
  struct NumberedString {
    int id;
    std::wstring text;
  };

  bool ParseTyped(std::string* error);

  std::vector<Resource> resources_;
  std::vector<NamedDialog> dialogs_;
  std::vector<NamedIconGroup> icons_;
  std::vector<NumberedString> strings_;  // sorted by id
  std::vector<VersionInfo> versions_;
};

// The platform's MulDiv: number * numerator / denominator in 64 bits,
// rounded half away from zero; -1 when the denominator is 0 or the result
// does not fit an int.
int MulDiv(int number, int numerator, int denominator);

// Dialog base units in pixels: the average character width and the
// character height of the dialog font.
struct DialogBaseUnits {
  int x = 6;
  int y = 13;
};

// Dialog units to pixels: x px = MulDiv(x du, base x, 4),
// y px = MulDiv(y du, base y, 8).
int DialogUnitsToPixelsX(int du, const DialogBaseUnits& base = DialogBaseUnits());
int DialogUnitsToPixelsY(int du, const DialogBaseUnits& base = DialogBaseUnits());

}  // namespace host

#endif
