// The version resource: a tree of nodes (wLength, wValueLength, wType,
// key, value, children), each on a DWORD boundary.  The root
// "VS_VERSION_INFO" holds VS_FIXEDFILEINFO; "StringFileInfo" holds one
// table per language and code page, "VarFileInfo" the "Translation" list.
#include "resources/byte_reader.h"
#include "resources/resource_parsers.h"

namespace host {
namespace {

// Reads the version resource by walking its tree of nodes. ReadNode checks one node against the
// bytes its parent has left, and ForEachChild steps through the children and hands each to a
// visitor. ParseVersionInfo uses them to check the root, read the fixed part and then collect
// string tables and translations into the VersionInfo. Offsets in a VersionNode count from that
// node's own start, so a node must be passed along with its own byte pointer, not its parent's.
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Thirteen 4-byte fields: the signature, the structure version and the eleven that ReadFixedInfo
// stores.
constexpr std::size_t kFixedInfoSize = 52;
// With this wType the value length counts 16-bit units; otherwise it counts bytes.
constexpr std::uint16_t kTextValue = 1;

// `size` is the node's stored length without the padding after it, and `children_begin` may lie
// past it when there are no children.
struct VersionNode {
  std::wstring key;
  std::uint16_t type = 0;
  std::size_t value_begin = 0, value_size = 0;  // bytes, from the node's start
  std::size_t children_begin = 0, size = 0;
};

// Reads the node at the start of [bytes, bytes + limit).
bool ReadNode(const unsigned char* bytes, std::size_t limit, VersionNode* node,
              std::string* error) {
  // Limiting the reader to the parent's remaining bytes keeps a damaged node from reading into
  // whatever follows its parent.
  ByteReader r(bytes, limit);
  std::uint16_t length = 0, value_length = 0;
  if (!r.U16(&length) || !r.U16(&value_length) || !r.U16(&node->type) || !r.Text(&node->key) ||
      !r.AlignDword()) {
    *error = TruncationError("a version node header", "its parent", r);
    return false;
  }
  // The lower bound also keeps ForEachChild moving: a length of 0 would leave it on the same child
  // forever.
  if (length < r.Offset() || length > limit) {
    *error = "a version node's length " + std::to_string(length) + " does not fit its parent";
    return false;
  }
  node->size = length;
  node->value_begin = r.Offset();
  // The text "1.0" with its NUL is counted as 4 and takes 8 bytes.
  node->value_size = node->type == kTextValue ? 2u * value_length : value_length;
  // A text value may be counted with or without its NUL; it never passes
  // the node.
  if (node->value_begin + node->value_size > node->size) {
    if (node->type != kTextValue) {
      *error = "the value of version node with " + std::to_string(length) + " bytes runs past it";
      return false;
    }
    // Text is cut at the node's end. If the value begins at 24 in a 40-byte node and claims 10
    // units, its 20 bytes become 16.
    node->value_size = node->size - node->value_begin;
  }
  // Rounds up to a DWORD boundary: a value ending at 46 puts the children at 48.
  node->children_begin = (node->value_begin + node->value_size + 3) / 4 * 4;
  return true;
}

// Calls visit(child bytes, child node) for each child of `node`.
template <typename Visit>
bool ForEachChild(const unsigned char* node_bytes, const VersionNode& node, std::string* error,
                  Visit visit) {
  std::size_t offset = node.children_begin;
  // Rounding can carry the offset past the end after the last child, so the test is "less than",
  // not "unequal".
  while (offset < node.size) {
    VersionNode child;
    if (!ReadNode(node_bytes + offset, node.size - offset, &child, error)) return false;
    // A visitor that answers false must have set *error itself, as nothing is added here.
    if (!visit(node_bytes + offset, child)) return false;
    // The stored length leaves out the padding between siblings, so a 46-byte child is followed by
    // one at 48.
    offset += (child.size + 3) / 4 * 4;
  }
  return true;
}

// A node without a value gives an empty text, not an error.
std::wstring TextValue(const unsigned char* node_bytes, const VersionNode& node) {
  ByteReader r(node_bytes + node.value_begin, node.value_size);
  std::wstring text;
  std::uint16_t unit = 0;
  // Units up to the NUL or the value's end; ByteReader::Text would refuse
  // a value stored without its NUL.
  while (r.U16(&unit) && unit != 0) text.push_back(static_cast<wchar_t>(unit));
  return text;
}

bool ReadFixedInfo(const unsigned char* node_bytes, const VersionNode& root, VersionInfo* out,
                   std::string* error) {
  // Demanding the exact size means none of the 13 reads below can run out, which is why the first
  // two results are not looked at.
  if (root.value_size != kFixedInfoSize) {
    *error = "the version resource's fixed part has " + std::to_string(root.value_size) +
             " bytes, not 52";
    return false;
  }
  ByteReader r(node_bytes + root.value_begin, root.value_size);
  std::uint32_t signature = 0, struct_version = 0;
  r.U32(&signature);
  // Read only to step over the field; its value is not kept.
  r.U32(&struct_version);
  if (signature != kFixedInfoSignature) {
    *error = "the version resource's fixed part lacks its signature";
    return false;
  }
  // The order of these calls is the order of the fields in the data, so it must not change.
  return r.U32(&out->file_version_ms) && r.U32(&out->file_version_ls) &&
         r.U32(&out->product_version_ms) && r.U32(&out->product_version_ls) &&
         r.U32(&out->file_flags_mask) && r.U32(&out->file_flags) && r.U32(&out->file_os) &&
         r.U32(&out->file_type) && r.U32(&out->file_subtype) && r.U32(&out->file_date_ms) &&
         r.U32(&out->file_date_ls);
}

bool ReadStringFileInfo(const unsigned char* bytes, const VersionNode& node, VersionInfo* out,
                        std::string* error) {
  return ForEachChild(bytes, node, error, [&](const unsigned char* table_bytes,
                                              const VersionNode& table) {
    out->string_tables.push_back({table.key, {}});
    // The reference holds during the inner walk because string_tables grows only when the outer
    // walk reaches its next table.
    VersionStringTable& strings = out->string_tables.back();
    return ForEachChild(table_bytes, table, error,
                        [&](const unsigned char* string_bytes, const VersionNode& entry) {
                          // Repeated keys are all kept in stored order, and Text answers with the
                          // first.
                          strings.strings.emplace_back(entry.key, TextValue(string_bytes, entry));
                          return true;
                        });
  });
}

bool ReadVarFileInfo(const unsigned char* bytes, const VersionNode& node, VersionInfo* out,
                     std::string* error) {
  return ForEachChild(bytes, node, error, [&](const unsigned char* var_bytes,
                                              const VersionNode& var) {
    // Other variables are skipped without an error.
    if (var.key != L"Translation") return true;
    // A value may hold several translations of 4 bytes each: 8 bytes give two. US English with
    // code page 1200 is stored as 0x04B00409.
    ByteReader r(var_bytes + var.value_begin, var.value_size);
    std::uint32_t translation = 0;
    while (r.U32(&translation)) out->translations.push_back(translation);
    return true;
  });
}

}  // namespace

// On failure `out` may be partly filled, so a caller must discard it, as ResourceSet::Parse does
// by clearing the whole set.
bool ParseVersionInfo(const std::vector<unsigned char>& data, VersionInfo* out,
                      std::string* error) {
  VersionNode root;
  if (!ReadNode(data.data(), data.size(), &root, error)) return false;
  if (root.key != L"VS_VERSION_INFO") {
    *error = "the version resource's root is not VS_VERSION_INFO";
    return false;
  }
  // The fixed part is required: a root without a value is refused here, before its children are
  // looked at.
  if (!ReadFixedInfo(data.data(), root, out, error)) return false;
  return ForEachChild(data.data(), root, error,
                      [&](const unsigned char* bytes, const VersionNode& child) {
                        if (child.key == L"StringFileInfo")
                          return ReadStringFileInfo(bytes, child, out, error);
                        if (child.key == L"VarFileInfo")
                          return ReadVarFileInfo(bytes, child, out, error);
                        // An unknown child is passed over, though ReadNode has already checked
                        // that its header and length fit.
                        return true;
                      });
}

// Keys must match exactly, including case, unlike resource names. The table's language plays no
// part, and a key stored with an empty text still answers true.
bool VersionInfo::Text(const std::wstring& key, std::wstring* out) const {
  for (const VersionStringTable& table : string_tables) {
    for (const auto& entry : table.strings) {
      if (entry.first == key) {
        *out = entry.second;
        return true;
      }
    }
  }
  out->clear();
  return false;
}

}  // namespace host
