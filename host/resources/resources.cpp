// The .res container and the lookups of a module's resources.  A .res
// starts with an empty 32-byte entry; each resource is a header (DataSize,
// HeaderSize, TYPE, NAME, DataVersion, MemoryFlags, LanguageId, Version,
// Characteristics) and its data, both padded to DWORD boundaries.
#include "resources/resources.h"

#include <algorithm>

#include "resources/byte_reader.h"
#include "resources/resource_parsers.h"

namespace host {
namespace {

// Turns a .res image into lookups that need no further checking. Parse steps through the image
// once with a ByteReader and copies each record into resources_. ParseTyped then derives dialogs,
// strings, icon groups and version data from those records, and the lookups read only the finished
// vectors. The helpers write their reason through `error` without a null test, so Parse hands them
// a local string and passes it on through Refuse, which accepts null. A failure at any step leaves
// the set empty, so no half-read module can be looked up.
constexpr std::uint32_t kEmptyEntryHeaderSize = 32;
// Header bytes after TYPE and NAME: DataVersion to Characteristics.
constexpr std::uint32_t kHeaderTailSize = 16;
// Fixed by the format. ReadStringBlock relies on it both for how many strings to read and for
// numbering them.
constexpr int kStringsPerBlock = 16;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Size of the smallest DIB header an icon image may start with.
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
// The icon directory says 0 for 256 pixels, which does not fit its byte.
constexpr int kIconDirectoryZeroSize = 256;

// Touches A to Z only and ignores the locale, so names compare the same on every system.
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

// `index` counts from 1 in messages, so callers holding a vector index pass i + 1.
std::string Where(std::size_t index, const Resource& resource) {
  return "resource " + std::to_string(index) + " (type " + Describe(resource.type) + ", name " +
         Describe(resource.name) + ")";
}

// Answers false so that a caller can report and leave in one return statement.
bool Refuse(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// The empty entry every .res starts with.
bool ReadEmptyEntry(ByteReader* r, std::string* error) {
  std::uint32_t data_size = 0, header_size = 0;
  ResourceId type, name;
  // No alignment step is needed here: two ordinals take 4 bytes each, which keeps the offset on a
  // DWORD boundary. A string in either place is refused by the check below.
  if (!r->U32(&data_size) || !r->U32(&header_size) || !r->NameOrOrdinal(&type) ||
      !r->NameOrOrdinal(&name) || !r->Skip(kHeaderTailSize)) {
    *error = TruncationError("the leading empty entry", "the .res", *r);
    return false;
  }
  // Two sizes, two ordinals and the tail give 4 + 4 + 4 + 4 + 16 = 32 bytes, the only header size
  // accepted here.
  if (data_size != 0 || header_size != kEmptyEntryHeaderSize || !type.is_ordinal ||
      type.ordinal != 0 || !name.is_ordinal || name.ordinal != 0) {
    *error = "not a .res image: it does not start with the empty 32-byte entry";
    return false;
  }
  return true;
}

// Leaves the reader on the DWORD boundary where the next entry starts. On failure `out` may be
// partly filled, and Parse drops it.
bool ReadEntry(ByteReader* r, std::size_t index, Resource* out, std::string* error) {
  const std::size_t start = r->Offset();
  const std::string what = "resource " + std::to_string(index);
  std::uint32_t data_size = 0, header_size = 0;
  if (!r->U32(&data_size) || !r->U32(&header_size) || !r->NameOrOrdinal(&out->type) ||
      !r->NameOrOrdinal(&out->name) || !r->AlignDword()) {
    *error = TruncationError("the header of " + what, "the .res", *r);
    return false;
  }
  // An empty string is a valid ResourceId elsewhere, meaning "none" in a dialog template, but an
  // entry needs a real type and name to be found by.
  if (!out->type.is_ordinal && out->type.name.empty()) {
    *error = "the header of " + what + " has an empty type name";
    return false;
  }
  if (!out->name.is_ordinal && out->name.name.empty()) {
    *error = "the header of " + what + " has an empty name";
    return false;
  }
  // The header's claimed size is only compared, not used to skip ahead. The tail is still unread
  // here, hence the added 16. Two ordinals come to 16 + 16 = 32; a string type or name makes the
  // header longer.
  if (r->Offset() - start + kHeaderTailSize != header_size) {
    *error = "the header of " + what + " claims " + std::to_string(header_size) +
             " bytes but its fields take " + std::to_string(r->Offset() - start + kHeaderTailSize);
    return false;
  }
  if (!r->U32(&out->data_version) || !r->U16(&out->memory_flags) || !r->U16(&out->language) ||
      !r->U32(&out->version) || !r->U32(&out->characteristics)) {
    *error = TruncationError("the header of " + what, "the .res", *r);
    return false;
  }
  // `data_size` comes from the image, so a size larger than what is left ends in a refusal.
  if (!r->Bytes(data_size, &out->data)) {
    *error = "the data of " + what + " (" + std::to_string(data_size) +
             " bytes) runs past the end of the .res at offset " + std::to_string(r->Offset());
    return false;
  }
  if (!r->AlignDword()) {
    *error = TruncationError("the padding after " + what, "the .res", *r);
    return false;
  }
  return true;
}

// One block of 16 counted UTF-16 strings; empty entries are absent.
bool ReadStringBlock(const Resource& resource, std::vector<std::pair<int, std::wstring>>* out,
                     std::string* error) {
  // Block numbers start at 1. Block 0 would give the negative ids -16 to -1.
  if (!resource.name.is_ordinal || resource.name.ordinal == 0) {
    *error = "a string-table block is not named by a block number";
    return false;
  }
  ByteReader r(resource.data.data(), resource.data.size());
  // All 16 entries must be present. An unused one still takes its 2-byte length of 0.
  for (int index = 0; index < kStringsPerBlock; ++index) {
    std::uint16_t length = 0;
    if (!r.U16(&length)) {
      *error = TruncationError("string " + std::to_string(index), "its block", r);
      return false;
    }
    std::wstring text;
    for (std::uint16_t i = 0; i < length; ++i) {
      std::uint16_t unit = 0;
      if (!r.U16(&unit)) {
        *error = TruncationError("string " + std::to_string(index), "its block", r);
        return false;
      }
      // One UTF-16 unit becomes one wchar_t, so a surrogate pair stays two elements even where
      // wchar_t is 32 bits wide.
      text.push_back(static_cast<wchar_t>(unit));
    }
    if (!text.empty()) {
      // Block 7, index 3 gives (7 - 1) * 16 + 3 = 99. Going back, 99 / 16 + 1 = 7 and 99 % 16 = 3.
      out->emplace_back((resource.name.ordinal - 1) * kStringsPerBlock + index, std::move(text));
    }
  }
  return true;
}

// PNG stores its numbers with the highest byte first: 00 00 01 00 reads as 256. The casts come
// before the shifts so that the top byte is not shifted into an int's sign bit.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// A PNG image's size from its IHDR; any other image must be a DIB, whose
// size the directory gives.
bool ReadIconImageSize(IconImage* image, std::string* error) {
  const std::vector<unsigned char>& d = image->data;
  // The size test comes first because std::equal would otherwise read past the end of a short
  // image.
  image->is_png = d.size() >= sizeof kPngSignature &&
                  std::equal(std::begin(kPngSignature), std::end(kPngSignature), d.begin());
  if (image->is_png) {
    // Signature, IHDR's length and type, then width and height.
    constexpr std::size_t kIhdrEnd = 8 + 8 + 8;
    // The chunk type sits at bytes 12 to 15, after the 8-byte signature and the 4-byte length.
    // Width follows at 16 and height at 20, so 24 bytes must be there before either is read.
    if (d.size() < kIhdrEnd || std::string(d.begin() + 12, d.begin() + 16) != "IHDR") {
      *error = "icon image " + std::to_string(image->id) + " is a PNG without its IHDR";
      return false;
    }
    image->width = static_cast<int>(BigEndian32(&d[16]));
    image->height = static_cast<int>(BigEndian32(&d[20]));
    return true;
  }
  ByteReader r(d.data(), d.size());
  std::uint32_t header_size = 0;
  // The DIB's first field is its own header size, which must be at least 40 and fit in the data.
  // Width and height stay 0 here, and ReadIconGroup fills them in.
  if (!r.U32(&header_size) || header_size < kBitmapInfoHeaderSize || d.size() < header_size) {
    *error = "icon image " + std::to_string(image->id) + " is neither a PNG nor a bitmap";
    return false;
  }
  return true;
}

// A type given as a string never matches, even if its text spells the number.
bool IsType(const Resource& resource, ResourceType type) {
  return resource.type.is_ordinal && resource.type.ordinal == static_cast<std::uint16_t>(type);
}

// The first entry named by that ordinal, of the dialogs or icon groups.
template <typename Named>
const Named* FindByOrdinal(const std::vector<Named>& entries, int id) {
  // Entries named by a string are passed over, and an `id` outside 0 to 65535 matches nothing. The
  // pointer goes into the vector, so it lasts only until the set is parsed again or destroyed.
  for (const Named& entry : entries) {
    if (entry.name.is_ordinal && entry.name.ordinal == id) return &entry;
  }
  return nullptr;
}

// A group's directory (GRPICONDIR with 14-byte entries) and the RT_ICON
// images it names, marking them used.
bool ReadIconGroup(const Resource& res, const std::vector<Resource>& all,
                   std::vector<bool>* image_used, IconGroup* group, std::string* error) {
  ByteReader r(res.data.data(), res.data.size());
  std::uint16_t reserved = 0, kind = 0, count = 0;
  if (!r.U16(&reserved) || !r.U16(&kind) || !r.U16(&count)) {
    *error = TruncationError("the icon directory", "its data", r);
    return false;
  }
  for (std::uint16_t k = 0; k < count; ++k) {
    IconImage image;
    std::uint8_t width = 0, height = 0, colours = 0, zero = 0;
    std::uint16_t planes = 0;
    std::uint32_t bytes_in_image = 0;
    if (!r.U8(&width) || !r.U8(&height) || !r.U8(&colours) || !r.U8(&zero) || !r.U16(&planes) ||
        !r.U16(&image.bit_count) || !r.U32(&bytes_in_image) || !r.U16(&image.id)) {
      *error = TruncationError("icon directory entry " + std::to_string(k + 1), "its data", r);
      return false;
    }
    // The first icon entry with this id wins. Its position in `all` is also its position in
    // `image_used`, which is how ParseTyped later tells which images a group has claimed.
    auto found = std::find_if(all.begin(), all.end(), [&](const Resource& e) {
      return IsType(e, ResourceType::Icon) && e.name.Matches(ResourceId::Ordinal(image.id));
    });
    if (found == all.end()) {
      *error = "the icon group names image " + std::to_string(image.id) + ", which the .res lacks";
      return false;
    }
    (*image_used)[static_cast<std::size_t>(found - all.begin())] = true;
    // A copy, so two groups naming the same image each hold their own bytes.
    image.data = found->data;
    if (!ReadIconImageSize(&image, error)) return false;
    // A directory width of 48 stays 48, and 0 becomes 256. A PNG keeps the size from its IHDR
    // instead.
    if (!image.is_png) {
      image.width = width == 0 ? kIconDirectoryZeroSize : width;
      image.height = height == 0 ? kIconDirectoryZeroSize : height;
    }
    group->images.push_back(std::move(image));
  }
  return true;
}

}  // namespace

ResourceId ResourceId::Ordinal(std::uint16_t value) {
  ResourceId id;
  id.is_ordinal = true;
  id.ordinal = value;
  return id;
}

ResourceId ResourceId::Name(std::wstring value) {
  ResourceId id;
  id.name = std::move(value);
  return id;
}

// An ordinal never equals a string: ordinal 5 does not match the name "5". Strings must also agree
// in length, which the four-iterator std::equal checks.
bool ResourceId::Matches(const ResourceId& other) const {
  if (is_ordinal != other.is_ordinal) return false;
  if (is_ordinal) return ordinal == other.ordinal;
  return std::equal(name.begin(), name.end(), other.name.begin(), other.name.end(),
                    [](wchar_t a, wchar_t b) { return AsciiLower(a) == AsciiLower(b); });
}

bool ResourceSet::Parse(const unsigned char* bytes, std::size_t size, std::string* error) {
  *this = ResourceSet();
  std::string reason;
  // A null `bytes` is read as an empty image, which the leading-entry check then refuses.
  ByteReader r(bytes, bytes ? size : 0);
  if (!ReadEmptyEntry(&r, &reason)) return Refuse(error, reason);
  // Each successful ReadEntry moves past a whole header, so the loop advances even when an entry
  // has no data.
  while (!r.AtEnd()) {
    Resource resource;
    if (!ReadEntry(&r, resources_.size() + 1, &resource, &reason)) {
      *this = ResourceSet();
      return Refuse(error, reason);
    }
    resources_.push_back(std::move(resource));
  }
  if (resources_.empty()) return Refuse(error, "the .res holds no resource");
  if (!ParseTyped(&reason)) {
    *this = ResourceSet();
    return Refuse(error, reason);
  }
  return true;
}

// Needs resources_ complete, because an icon group may come before its images in the file. It
// fills the typed vectors as it goes and does not undo them on failure; Parse clears the set.
bool ResourceSet::ParseTyped(std::string* error) {
  std::vector<std::pair<int, std::wstring>> strings;
  std::vector<bool> icon_image_used(resources_.size(), false);
  for (std::size_t i = 0; i < resources_.size(); ++i) {
    const Resource& res = resources_[i];
    // A resource with a string type has no typed form and is reachable only through Find and
    // Resources.
    if (!res.type.is_ordinal) continue;
    std::string reason;
    bool ok = true;
    switch (static_cast<ResourceType>(res.type.ordinal)) {
      case ResourceType::Dialog:
        // The entry is added first and parsed in place, which avoids copying a finished template.
        dialogs_.push_back({res.name, {}});
        ok = ParseDialogTemplate(res.data, &dialogs_.back().dialog, &reason);
        break;
      case ResourceType::String:
        ok = ReadStringBlock(res, &strings, &reason);
        break;
      case ResourceType::Version:
        versions_.emplace_back();
        ok = ParseVersionInfo(res.data, &versions_.back(), &reason);
        break;
      // Other types are kept as raw bytes without a check. Icon groups and images are handled in
      // the loops below, and Manifest reads its entry on demand.
      default:
        break;
    }
    if (!ok) {
      *error = Where(i + 1, res) + ": " + reason;
      return false;
    }
  }
  // Icon groups last: they refer to the images by name.
  for (std::size_t i = 0; i < resources_.size(); ++i) {
    const Resource& res = resources_[i];
    if (!IsType(res, ResourceType::GroupIcon)) continue;
    icons_.push_back({res.name, {}});
    std::string reason;
    if (!ReadIconGroup(res, resources_, &icon_image_used, &icons_.back().group, &reason)) {
      *error = Where(i + 1, res) + ": " + reason;
      return false;
    }
  }
  // The resource compiler writes icon images only for a group; one alone
  // means the group was lost.
  for (std::size_t i = 0; i < resources_.size(); ++i) {
    const Resource& res = resources_[i];
    if (IsType(res, ResourceType::Icon) && !icon_image_used[i]) {
      *error = Where(i + 1, res) + ": an icon image that no icon group names";
      return false;
    }
  }
  // String searches by halving, so strings_ must be sorted. The stable sort keeps equal ids in
  // file order, so the loop below keeps the first of them, as when two languages both define 99.
  std::stable_sort(strings.begin(), strings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : strings) {
    if (strings_.empty() || strings_.back().id != entry.first)
      strings_.push_back({entry.first, std::move(entry.second)});
  }
  return true;
}

// Walks in file order. The pointer is valid until the next Parse, which empties the vector first.
const Resource* ResourceSet::Find(const ResourceId& type, const ResourceId& name) const {
  for (const Resource& res : resources_) {
    if (res.type.Matches(type) && res.name.Matches(name)) return &res;
  }
  return nullptr;
}

const DialogTemplate* ResourceSet::Dialog(int id) const {
  const NamedDialog* found = FindByOrdinal(dialogs_, id);
  return found ? &found->dialog : nullptr;
}

bool ResourceSet::String(int id, std::wstring* out) const {
  // Finds the first id not below the wanted one. With 97 and 99 stored, asking for 98 lands on 99,
  // so the id must be compared again.
  auto found = std::lower_bound(strings_.begin(), strings_.end(), id,
                                [](const NumberedString& s, int key) { return s.id < key; });
  if (found == strings_.end() || found->id != id) {
    out->clear();
    return false;
  }
  *out = found->text;
  return true;
}

const IconGroup* ResourceSet::Icon(int id) const {
  const NamedIconGroup* found = FindByOrdinal(icons_, id);
  return found ? &found->group : nullptr;
}

const VersionInfo* ResourceSet::Version() const {
  // With several version resources the first in the file answers, but all were parsed, so a
  // malformed later one refuses the whole set.
  return versions_.empty() ? nullptr : &versions_.front();
}

bool ResourceSet::Manifest(std::string* out) const {
  for (const Resource& res : resources_) {
    if (IsType(res, ResourceType::Manifest)) {
      // The bytes are copied as stored, with no change of encoding and no terminator removed.
      out->assign(res.data.begin(), res.data.end());
      return true;
    }
  }
  out->clear();
  return false;
}

}  // namespace host
