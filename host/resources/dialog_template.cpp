// Dialog templates in both forms: DIALOGEX (DLGTEMPLATEEX, version 1,
// signature 0xFFFF) and the plain DIALOG (DLGTEMPLATE).  Controls start
// on DWORD boundaries; in DIALOGEX their id is a DWORD, in DIALOG a WORD
// that IDC_STATIC fills with 0xFFFF.
#include "resources/byte_reader.h"
#include "resources/resource_parsers.h"
#include "windows/styles.h"

namespace host {
namespace {

// Tells the two forms apart together with the version; in a plain template the same four bytes are
// the style.
constexpr std::uint16_t kExtendedSignature = 0xFFFF;

// Template header fields common to both forms, in their order after the
// control count.
bool ReadGeometryAndNames(ByteReader* r, DialogTemplate* out) {
  // The && chain reads the fields strictly in order and stops at the first that runs out, so no
  // later field is read from the wrong place.
  return r->I16(&out->x) && r->I16(&out->y) && r->I16(&out->cx) && r->I16(&out->cy) &&
         r->NameOrOrdinal(&out->menu) && r->NameOrOrdinal(&out->window_class) &&
         r->Text(&out->title);
}

// The plain form stores just the point size and the face. The extended form puts weight, italic
// and charset between them.
bool ReadFont(ByteReader* r, bool extended, DialogFont* font) {
  if (!r->U16(&font->point_size)) return false;
  if (extended) {
    std::uint8_t italic = 0;
    if (!r->U16(&font->weight) || !r->U8(&italic) || !r->U8(&font->charset)) return false;
    font->italic = italic != 0;
  }
  return r->Text(&font->face);
}

bool ReadControl(ByteReader* r, bool extended, DialogControl* c) {
  // Counted from the start of the template, since the reader was given all of its bytes. Without
  // it, a title or creation data of odd length would shift every field of the next control.
  if (!r->AlignDword()) return false;
  // The two forms order the styles differently: extended has help id, extended style, style; plain
  // has style, then extended style.
  if (extended) {
    if (!r->U32(&c->help_id) || !r->U32(&c->ex_style) || !r->U32(&c->style)) return false;
  } else {
    if (!r->U32(&c->style) || !r->U32(&c->ex_style)) return false;
  }
  if (!r->I16(&c->x) || !r->I16(&c->y) || !r->I16(&c->cx) || !r->I16(&c->cy)) return false;
  if (extended) {
    std::uint32_t id = 0;
    if (!r->U32(&id)) return false;
    c->id = static_cast<std::int32_t>(id);
  } else {
    // Read as signed so that the WORD 0xFFFF becomes -1, the same id that the DWORD 0xFFFFFFFF
    // gives in the extended form.
    std::int16_t id = 0;
    if (!r->I16(&id)) return false;
    c->id = id;
  }
  std::uint16_t creation_size = 0;
  return r->NameOrOrdinal(&c->window_class) && r->NameOrOrdinal(&c->title) &&
         r->U16(&creation_size) && r->Bytes(creation_size, &c->creation_data);
}

}  // namespace

// On false, *error says which part ran out, and *out may be partly filled and is not to be used.
bool ParseDialogTemplate(const std::vector<unsigned char>& data, DialogTemplate* out,
                         std::string* error) {
  const std::string where = "the dialog template";
  ByteReader r(data.data(), data.size());
  std::uint16_t version = 0, signature = 0;
  if (!r.U16(&version) || !r.U16(&signature)) {
    *error = TruncationError("the template header", where, r);
    return false;
  }
  out->extended = version == 1 && signature == kExtendedSignature;
  std::uint16_t count = 0;
  bool header_read;
  if (out->extended) {
    header_read = r.U32(&out->help_id) && r.U32(&out->ex_style) && r.U32(&out->style);
  } else {
    // The two words already read are the halves of the plain form's style, low word first: 0x00C0
    // and 0x80C8 make 0x80C800C0.
    out->style = static_cast<std::uint32_t>(version) | (static_cast<std::uint32_t>(signature) << 16);
    header_read = r.U32(&out->ex_style);
  }
  if (!header_read || !r.U16(&count) || !ReadGeometryAndNames(&r, out)) {
    *error = TruncationError("the template header", where, r);
    return false;
  }
  // The font block is there only when this style bit is set. Reading it regardless would take the
  // first control's bytes for a font.
  out->has_font = (out->style & DS_SETFONT) != 0;
  if (out->has_font && !ReadFont(&r, out->extended, &out->font)) {
    *error = TruncationError("the template font", where, r);
    return false;
  }
  // The count is a WORD, so a damaged template can ask for at most 65535 controls before reading
  // fails.
  out->controls.resize(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    if (!ReadControl(&r, out->extended, &out->controls[i])) {
      *error = TruncationError("control " + std::to_string(i + 1) + " of " + std::to_string(count),
                               where, r);
      return false;
    }
  }
  return true;
}

std::wstring DialogControl::ClassName() const {
  // The predefined classes first, in ordinal order from 0x80.
  static const wchar_t* const kKnownClasses[] = {
      L"Button",          L"Edit",           L"Static",           L"ListBox",
      L"ScrollBar",       L"ComboBox",       L"msctls_trackbar32", L"msctls_updown32",
      L"msctls_progress32", L"SysListView32", L"SysTreeView32",    L"SysTabControl32",
      L"RichEdit20W"};
  constexpr std::uint16_t kFirstOrdinalClass = 0x80;
  // Only the first six table entries have ordinals, 0x80 to 0x85; the rest are known by name
  // alone.
  constexpr std::uint16_t kOrdinalClassCount = 6;
  if (window_class.is_ordinal) {
    // Ordinal 0x81 gives index 1, Edit. Ordinal 0x86 is past the range and comes out as #134.
    if (window_class.ordinal >= kFirstOrdinalClass &&
        window_class.ordinal < kFirstOrdinalClass + kOrdinalClassCount) {
      return kKnownClasses[window_class.ordinal - kFirstOrdinalClass];
    }
    return L"#" + std::to_wstring(window_class.ordinal);
  }
  // A name that matches a table entry is answered in the table's spelling, so callers can compare
  // against one form; any other name is returned as the template has it.
  for (const wchar_t* known : kKnownClasses) {
    if (ResourceId::Name(known).Matches(window_class)) return known;
  }
  return window_class.name;
}

}  // namespace host
