#include "cfb/builder.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf.h"
#include "cfb/compound_file.h"

namespace tabvell::cfb {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMiniSector = 64;
constexpr std::uint64_t kMiniCutoff = 4096;
constexpr std::uint32_t kEntriesPerSector = kSector / 128;
constexpr std::uint32_t kIdsPerSector = kSector / 4;

CfbError invalid(std::string message) { return CfbError::InvalidFormat(std::move(message)); }

std::string_view strip_leading_slashes(std::string_view path) {
  const std::size_t first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view() : path.substr(first);
}

Result<void, CfbError> queue(CfbBuilder::Item item, std::vector<CfbBuilder::Item>& items) {
  const std::string_view path = item.path;
  if (path.empty() || path.front() != '/') return Err(invalid("path must start with '/': " + item.path));
  if (path == "/") return Err(invalid("cannot add the root entry; it is implicit"));
  const std::vector<std::string_view> parts = cfb_path_parts(path);
  if (parts.empty()) return Err(invalid("empty path: " + item.path));
  TABVELL_TRY_VOID(cfb_validate_name(parts.back()));
  items.push_back(std::move(item));
  return {};
}

// The first character of the full upper-case mapping (so "ß" -> "S").
char32_t upper_first(char32_t c) {
  std::string one;
  append_utf8(one, c);
  const std::string upper = to_upper(one);
  return upper.empty() ? c : decode_utf8(upper, 0).code_point;
}

// ---- directory nodes and their sibling trees ----

constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

struct Node {
  std::string name;
  const Bytes* bytes = nullptr;
  std::uint8_t type = kEntryStorage;
  std::uint8_t color = kBlack;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

// Inserts the children of one storage, in their sorted order, into a
// red-black tree by the textbook insertion; returns the tree's root.
class SiblingTree {
 public:
  SiblingTree(std::vector<Node>& nodes, std::vector<std::uint32_t>& parent) : nodes_(nodes), parent_(parent) {}

  void insert(std::uint32_t id) {
    Node& n = nodes_[id];
    n.color = kRed;
    n.left = n.right = kNoStream;
    parent_[id] = kNoStream;
    if (root_ == kNoStream) {
      root_ = id;
      return;
    }
    std::uint32_t cur = root_;
    while (true) {
      Node& c = nodes_[cur];
      std::uint32_t& link = cfb_compare_names(n.name, c.name) > 0 ? c.right : c.left;
      if (link == kNoStream) {
        link = id;
        parent_[id] = cur;
        break;
      }
      cur = link;
    }
    rebalance(id);
  }

  std::uint32_t finish() {
    if (root_ != kNoStream) nodes_[root_].color = kBlack;
    return root_;
  }

 private:
  bool red(std::uint32_t id) const { return id != kNoStream && nodes_[id].color == kRed; }

  void rebalance(std::uint32_t x) {
    while (x != root_) {
      std::uint32_t p = parent_[x];
      if (!red(p) || p == root_) break;
      const std::uint32_t g = parent_[p];
      const bool parent_is_left = nodes_[g].left == p;
      const std::uint32_t uncle = parent_is_left ? nodes_[g].right : nodes_[g].left;
      if (red(uncle)) {
        nodes_[p].color = kBlack;
        nodes_[uncle].color = kBlack;
        nodes_[g].color = kRed;
        x = g;
        continue;
      }
      if (parent_is_left) {
        if (nodes_[p].right == x) {
          rotate_left(p);
          p = x;
        }
        rotate_right(g);
      } else {
        if (nodes_[p].left == x) {
          rotate_right(p);
          p = x;
        }
        rotate_left(g);
      }
      nodes_[p].color = kBlack;
      nodes_[g].color = kRed;
      break;
    }
  }

  void replace_in_parent(std::uint32_t old_id, std::uint32_t new_id) {
    const std::uint32_t p = parent_[old_id];
    parent_[new_id] = p;
    if (p == kNoStream) {
      root_ = new_id;
    } else if (nodes_[p].left == old_id) {
      nodes_[p].left = new_id;
    } else {
      nodes_[p].right = new_id;
    }
  }

  void rotate_left(std::uint32_t x) {
    const std::uint32_t y = nodes_[x].right;
    nodes_[x].right = nodes_[y].left;
    if (nodes_[y].left != kNoStream) parent_[nodes_[y].left] = x;
    replace_in_parent(x, y);
    nodes_[y].left = x;
    parent_[x] = y;
  }

  void rotate_right(std::uint32_t x) {
    const std::uint32_t y = nodes_[x].left;
    nodes_[x].left = nodes_[y].right;
    if (nodes_[y].right != kNoStream) parent_[nodes_[y].right] = x;
    replace_in_parent(x, y);
    nodes_[y].right = x;
    parent_[x] = y;
  }

  std::vector<Node>& nodes_;
  std::vector<std::uint32_t>& parent_;
  std::uint32_t root_ = kNoStream;
};

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

Result<void, CfbError> cfb_validate_name(std::string_view name) {
  const std::size_t units = utf16_length(name);
  if (units == 0) return Err(invalid("empty name"));
  if (units >= 32) {
    return Err(invalid("name too long (" + std::to_string(units) + " UTF-16 units, max 31): " + std::string(name)));
  }
  for (char c : {'/', '\\', ':', '!'}) {
    if (name.find(c) != std::string_view::npos) {
      return Err(invalid(std::string("name cannot contain '") + c + "': " + std::string(name)));
    }
  }
  return {};
}

int cfb_compare_names(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto x = static_cast<unsigned char>(ascii_upper(a[i]));
      const auto y = static_cast<unsigned char>(ascii_upper(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  const std::size_t ua = utf16_length(a);
  const std::size_t ub = utf16_length(b);
  if (ua != ub) return ua < ub ? -1 : 1;
  CodePoints ca(a), cb(b);
  auto ia = ca.begin(), ib = cb.begin();
  for (; ia != ca.end() && ib != cb.end(); ++ia, ++ib) {
    const char32_t x = upper_first(*ia);
    const char32_t y = upper_first(*ib);
    if (x != y) return x < y ? -1 : 1;
  }
  if (ia != ca.end()) return 1;
  if (ib != cb.end()) return -1;
  return 0;
}

Result<void, CfbError> cfb_add_stream(CfbBuilder& builder, std::string_view path, std::vector<std::uint8_t> bytes) {
  return queue(CfbBuilder::Item{std::string(path), std::move(bytes)}, builder.items_);
}

Result<void, CfbError> cfb_add_storage(CfbBuilder& builder, std::string_view path) {
  return queue(CfbBuilder::Item{std::string(path), std::nullopt}, builder.items_);
}

Result<std::vector<std::uint8_t>, CfbError> cfb_build(CfbBuilder&& builder) {
  // Take the items so that the builder is consumed whatever the outcome.
  std::vector<CfbBuilder::Item> items = std::move(builder.items_);
  builder.items_.clear();

  // Parents before children: fewer '/' first, ties in the order added.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::size_t> depth(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    depth[i] = static_cast<std::size_t>(std::count(items[i].path.begin(), items[i].path.end(), '/'));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return depth[x] < depth[y]; });

  std::vector<Node> nodes;
  nodes.reserve(items.size() + 1);
  Node root;
  root.name = "Root Entry";
  root.type = kEntryRoot;
  root.start = kEndOfChain;
  nodes.push_back(std::move(root));
  std::unordered_map<std::string, std::uint32_t> by_key{{std::string(), 0}};
  std::vector<std::vector<std::uint32_t>> children(1);

  for (std::size_t index : order) {
    const CfbBuilder::Item& item = items[index];
    const std::vector<std::string_view> parts = cfb_path_parts(item.path);
    if (parts.empty()) return Err(invalid("empty path: " + item.path));
    std::string parent_key;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 0) parent_key += '/';
      parent_key += parts[i];
    }
    const auto parent = by_key.find(parent_key);
    if (parent == by_key.end()) {
      return Err(invalid("parent path '/" + parent_key + "' not found for '" + item.path + "'"));
    }
    const std::uint32_t parent_id = parent->second;
    if (nodes[parent_id].type != kEntryStorage && nodes[parent_id].type != kEntryRoot) {
      return Err(invalid("cannot add '" + item.path + "' under a stream"));
    }
    TABVELL_TRY_VOID(cfb_validate_name(parts.back()));
    if (nodes.size() >= (std::uint64_t{1} << 32)) return Err(invalid("more than 2^32 directory entries"));
    std::string key(strip_leading_slashes(item.path));
    if (by_key.count(key)) return Err(invalid("duplicate entry: " + item.path));
    Node n;
    n.name = std::string(parts.back());
    if (item.bytes) {
      n.type = kEntryStream;
      n.bytes = &*item.bytes;
    }
    const auto id = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(std::move(n));
    by_key.emplace(std::move(key), id);
    children.emplace_back();
    children[parent_id].push_back(id);
  }

  // Sibling trees.
  std::vector<std::uint32_t> tree_parent(nodes.size(), kNoStream);
  for (std::size_t id = 0; id < nodes.size(); ++id) {
    std::vector<std::uint32_t>& kids = children[id];
    if (kids.empty()) continue;
    std::stable_sort(kids.begin(), kids.end(), [&](std::uint32_t x, std::uint32_t y) {
      return cfb_compare_names(nodes[x].name, nodes[y].name) < 0;
    });
    SiblingTree tree(nodes, tree_parent);
    for (std::uint32_t kid : kids) tree.insert(kid);
    nodes[id].child = tree.finish();
  }

  // Stream placement: small streams into the mini stream, mini sectors of
  // each stream consecutive.
  std::vector<std::uint32_t> mini_fat;
  std::uint64_t mini_length = 0;
  std::uint64_t large_sectors = 0;
  for (Node& n : nodes) {
    if (n.type != kEntryStream) continue;
    const std::uint64_t size = n.bytes->size();
    // A 512-byte-sector file stores sizes in 32 bits; a larger stream would
    // be read back cut short.
    if (size > 0xFFFFFFFFu) {
      return Err(invalid("stream too large for 512-byte sectors (" + std::to_string(size) + " bytes): " + n.name));
    }
    n.size = size;
    n.start = 0;
    if (size == 0) continue;
    if (size < kMiniCutoff) {
      n.start = static_cast<std::uint32_t>(mini_length / kMiniSector);
      const std::uint64_t pieces = ceil_div(size, kMiniSector);
      for (std::uint64_t k = 0; k + 1 < pieces; ++k) mini_fat.push_back(static_cast<std::uint32_t>(mini_fat.size() + 1));
      mini_fat.push_back(kEndOfChain);
      mini_length += pieces * kMiniSector;
    } else {
      large_sectors += ceil_div(size, kSector);
    }
  }

  const std::uint64_t dir_sectors = ceil_div(nodes.size(), kEntriesPerSector);
  const std::uint64_t mini_fat_sectors = ceil_div(mini_fat.size(), kIdsPerSector);
  const std::uint64_t mini_stream_sectors = ceil_div(mini_length, kSector);
  const std::uint64_t n_sectors = dir_sectors + mini_fat_sectors + mini_stream_sectors + large_sectors;
  // FAT sectors map themselves too (127 useful entries each); DIFAT sectors
  // list 127 FAT sectors beyond the 109 of the header.
  std::uint64_t f = std::max<std::uint64_t>(1, ceil_div(n_sectors, 127));
  std::uint64_t d = 0;
  while (true) {
    d = ceil_div(f > 109 ? f - 109 : 0, 127);
    const std::uint64_t next = std::max<std::uint64_t>(1, ceil_div(n_sectors + d, 127));
    if (next == f) break;
    f = next;
  }
  const std::uint64_t total_sectors = f + d + n_sectors;
  if (total_sectors > kMaxRegularSector) return Err(invalid("too much data for a compound file"));

  const std::uint64_t first_dir = f + d;
  const std::uint64_t first_mini_fat = first_dir + dir_sectors;
  const std::uint64_t first_mini_stream = first_mini_fat + mini_fat_sectors;
  std::uint64_t next_large = first_mini_stream + mini_stream_sectors;

  std::vector<std::uint32_t> fat(static_cast<std::size_t>(f * kIdsPerSector), kFreeSect);
  for (std::uint64_t i = 0; i < f; ++i) fat[i] = kFatSect;
  for (std::uint64_t i = f; i < f + d; ++i) fat[i] = kDifSect;
  auto chain = [&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) {
      fat[first + k] = k + 1 < count ? static_cast<std::uint32_t>(first + k + 1) : kEndOfChain;
    }
  };
  chain(first_dir, dir_sectors);
  chain(first_mini_fat, mini_fat_sectors);
  chain(first_mini_stream, mini_stream_sectors);
  for (Node& n : nodes) {
    if (n.type != kEntryStream || n.size < kMiniCutoff) continue;
    const std::uint64_t count = ceil_div(n.size, kSector);
    n.start = static_cast<std::uint32_t>(next_large);
    chain(next_large, count);
    next_large += count;
  }
  if (mini_length > 0) {
    nodes[0].start = static_cast<std::uint32_t>(first_mini_stream);
    nodes[0].size = mini_length;
  }

  Bytes out(static_cast<std::size_t>((1 + total_sectors) * kSector), 0);
  auto sector = [&](std::uint64_t id) { return out.data() + (id + 1) * kSector; };

  std::uint8_t* h = out.data();
  std::memcpy(h, kCfbSignature, 8);
  put_u16(h + 24, 0x003E);
  put_u16(h + 26, 3);
  put_u16(h + 28, 0xFFFE);
  put_u16(h + 30, 9);
  put_u16(h + 32, 6);
  put_u32(h + 44, static_cast<std::uint32_t>(f));
  put_u32(h + 48, static_cast<std::uint32_t>(first_dir));
  put_u32(h + 56, static_cast<std::uint32_t>(kMiniCutoff));
  put_u32(h + 60, mini_fat_sectors > 0 ? static_cast<std::uint32_t>(first_mini_fat) : kEndOfChain);
  put_u32(h + 64, static_cast<std::uint32_t>(mini_fat_sectors));
  put_u32(h + 68, d > 0 ? static_cast<std::uint32_t>(f) : kEndOfChain);
  put_u32(h + 72, static_cast<std::uint32_t>(d));
  for (std::uint32_t i = 0; i < 109; ++i) put_u32(h + 76 + 4 * i, i < f ? i : kFreeSect);

  for (std::size_t i = 0; i < fat.size(); ++i) put_u32(sector(0) + 4 * i, fat[i]);

  for (std::uint64_t m = 0; m < d; ++m) {
    std::uint8_t* p = sector(f + m);
    for (std::uint32_t k = 0; k < kIdsPerSector - 1; ++k) {
      const std::uint64_t fat_id = 109 + 127 * m + k;
      put_u32(p + 4 * k, fat_id < f ? static_cast<std::uint32_t>(fat_id) : kFreeSect);
    }
    put_u32(p + 4 * (kIdsPerSector - 1), m + 1 < d ? static_cast<std::uint32_t>(f + m + 1) : kEndOfChain);
  }

  std::uint8_t* dir = sector(first_dir);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    std::uint8_t* e = dir + 128 * i;
    const std::u16string units = utf8_to_utf16(n.name);
    for (std::size_t k = 0; k < units.size(); ++k) put_u16(e + 2 * k, units[k]);
    put_u16(e + 64, static_cast<std::uint16_t>((units.size() + 1) * 2));
    e[66] = n.type;
    e[67] = n.color;
    put_u32(e + 68, n.left);
    put_u32(e + 72, n.right);
    put_u32(e + 76, n.child);
    put_u32(e + 116, n.start);
    put_u64(e + 120, n.size);
  }
  for (std::size_t i = nodes.size(); i < dir_sectors * kEntriesPerSector; ++i) {
    std::uint8_t* e = dir + 128 * i;
    put_u32(e + 68, kNoStream);
    put_u32(e + 72, kNoStream);
    put_u32(e + 76, kNoStream);
  }

  if (mini_fat_sectors > 0) {
    std::uint8_t* p = sector(first_mini_fat);
    for (std::size_t i = 0; i < mini_fat_sectors * kIdsPerSector; ++i) {
      put_u32(p + 4 * i, i < mini_fat.size() ? mini_fat[i] : kFreeSect);
    }
  }
  for (const Node& n : nodes) {
    if (n.type != kEntryStream || n.size == 0) continue;
    std::uint8_t* dest = n.size < kMiniCutoff ? sector(first_mini_stream) + std::uint64_t{n.start} * kMiniSector
                                              : sector(n.start);
    std::memcpy(dest, n.bytes->data(), n.bytes->size());
  }
  return out;
}

}  // namespace tabvell::cfb
