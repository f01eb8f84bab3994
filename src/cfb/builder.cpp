/*
 * Serializes a tree of named storages and streams into the bytes of a compound file with 512-byte
 * sectors. Adding an item checks its own path and queues it; whether its parent exists and whether
 * it is a duplicate is settled at build time, so a child may be added before its parent. The build
 * runs in a fixed order, each step using the results of earlier ones: directory nodes, sibling
 * trees, stream placement, sector layout, FAT chains, then writing into one zero-filled buffer.
 * Nodes refer to each other by index and to stream bytes by pointer, so the queued items must stay
 * in place until the bytes are copied.
 */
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
// Streams shorter than this go into the mini stream, the others into regular sectors.
// place_streams, chain_sectors and the final copy must all split at the same size, or a start
// number would be read in the wrong unit.
constexpr std::uint64_t kMiniCutoff = 4096;
// A directory entry takes 128 bytes, so a sector holds 4; a sector of 4-byte ids holds 128.
constexpr std::uint32_t kEntriesPerSector = kSector / 128;
constexpr std::uint32_t kIdsPerSector = kSector / 4;

CfbError invalid(std::string message) { return CfbError::InvalidFormat(std::move(message)); }

// Gives the form used as a key in build_directory: "/a/b" becomes "a/b", and a path of slashes
// alone becomes empty.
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
  // `path` and `parts` are views into item.path, so they must not be used after this move.
  items.push_back(std::move(item));
  return {};
}

// The first character of the full upper-case mapping (so "ß" -> "S").
char32_t upper_first(char32_t c) {
  std::string one;
  append_utf8(one, c);
  const std::string upper = to_upper(one);
  // A mapping that yields nothing falls back to the character itself, so there is always something
  // to compare.
  return upper.empty() ? c : decode_utf8(upper, 0).code_point;
}

// ---- directory nodes and their sibling trees ----

constexpr std::uint8_t kRed = 0;
// These values go into the file unchanged, as the color byte of the directory entry.
constexpr std::uint8_t kBlack = 1;

// One directory entry; its index in the node vector is its id in the file, and the root is 0.
// `bytes` is not owned. `start` counts 64-byte mini sectors for a small stream and 512-byte
// sectors for a large one or the root.
struct Node {
  std::string name;
  const Bytes* bytes = nullptr;
  Clsid clsid{};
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
  // `parent` must be as long as `nodes`, since ids index both. It lives outside the nodes because
  // the file stores no parent links; they serve only the rebalancing.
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
      // A reference to the link itself, so the new id can be stored through it below; it stays
      // valid because no node is added during the descent.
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
    // The root may be left red during insertion. Making it black here adds one black node to every
    // path alike, so the tree stays balanced.
    if (root_ != kNoStream) nodes_[root_].color = kBlack;
    return root_;
  }

 private:
  // A missing child counts as black, which lets the uncle be tested without a separate check.
  bool red(std::uint32_t id) const { return id != kNoStream && nodes_[id].color == kRed; }

  void rebalance(std::uint32_t x) {
    while (x != root_) {
      std::uint32_t p = parent_[x];
      // A red parent that is the root needs no repair, as finish() turns the root black. Past this
      // point the parent is not the root, so a grandparent exists.
      if (!red(p) || p == root_) break;
      const std::uint32_t g = parent_[p];
      const bool parent_is_left = nodes_[g].left == p;
      const std::uint32_t uncle = parent_is_left ? nodes_[g].right : nodes_[g].left;
      // With a red uncle, recoloring is enough here, but the grandparent turns red and may now
      // clash with its own parent, so the loop goes on from there.
      if (red(uncle)) {
        nodes_[p].color = kBlack;
        nodes_[uncle].color = kBlack;
        nodes_[g].color = kRed;
        x = g;
        continue;
      }
      if (parent_is_left) {
        // An inner grandchild is first rotated to the outside. That puts x above its old parent,
        // so p is moved to x, the node that the second rotation lifts to the top and that is then
        // colored black.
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

  // Hangs new_id where old_id was, including at the root. It reads old_id's parent link, so both
  // rotations call it before they overwrite that link.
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

  // Lifts x's right child y into x's place. y must exist, and y's left subtree passes to x, which
  // keeps the sorted order.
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

// The put functions write the low byte first whatever the host's byte order, as the file format
// requires.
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

// Rounds up: 130 bytes in pieces of 64 make 3, and 0 makes 0, so an empty part takes no sectors.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

Result<void, CfbError> cfb_validate_name(std::string_view name) {
  const std::size_t units = utf16_length(name);
  if (units == 0) return Err(invalid("empty name"));
  // The limit counts UTF-16 units, not bytes: the 64-byte name field holds 31 units and a
  // terminating zero.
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

// Orders names by length first, then by upper-cased characters, so "Z" comes before "AA" and "abc"
// equals "ABC". Sibling trees are searched in this order, so changing it would make entries
// impossible to find for a reader of the file.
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
  // Length is compared in UTF-16 units, as stored in the file, not in UTF-8 bytes: "é" takes two
  // bytes but is as long as "e".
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
  // Holding a value, even an empty vector, is what marks an item as a stream; cfb_add_storage
  // passes nullopt instead.
  return queue(CfbBuilder::Item{std::string(path), std::move(bytes), {}}, builder.items_);
}

Result<void, CfbError> cfb_add_storage(CfbBuilder& builder, std::string_view path, const Clsid& clsid) {
  return queue(CfbBuilder::Item{std::string(path), std::nullopt, clsid}, builder.items_);
}

void cfb_set_root_class(CfbBuilder& builder, const Clsid& clsid) { builder.root_clsid_ = clsid; }

namespace {

// The directory: the root and one node per item, with each storage's
// children in the order added.
struct Directory {
  std::vector<Node> nodes;
  std::vector<std::vector<std::uint32_t>> children;
};

// The items in the order they enter the directory: parents before
// children (fewer '/' first), ties in the order added.
std::vector<std::size_t> parents_first(const std::vector<CfbBuilder::Item>& items) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::size_t> depth(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    depth[i] = static_cast<std::size_t>(std::count(items[i].path.begin(), items[i].path.end(), '/'));
  }
  // Sorting indices leaves the items where they are; the stable sort keeps the order of adding
  // within a depth, which decides the ids.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return depth[x] < depth[y]; });
  return order;
}

Result<Directory, CfbError> build_directory(const std::vector<CfbBuilder::Item>& items, const Clsid& root_clsid) {
  Directory dir;
  dir.nodes.reserve(items.size() + 1);
  Node root;
  root.name = "Root Entry";
  root.type = kEntryRoot;
  root.start = kEndOfChain;
  root.clsid = root_clsid;
  dir.nodes.push_back(std::move(root));
  dir.children.resize(1);
  // The root has the empty key, which is the parent key that a top-level path such as "/a"
  // produces.
  std::unordered_map<std::string, std::uint32_t> by_key{{std::string(), 0}};

  for (std::size_t index : parents_first(items)) {
    const CfbBuilder::Item& item = items[index];
    const std::vector<std::string_view> parts = cfb_path_parts(item.path);
    if (parts.empty()) return Err(invalid("empty path: " + item.path));
    std::string parent_key;
    // Joins all parts but the last: "/a/b/c" looks for the parent "a/b". A missing parent is an
    // error; storages are not created on the way.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 0) parent_key += '/';
      parent_key += parts[i];
    }
    const auto parent = by_key.find(parent_key);
    if (parent == by_key.end()) {
      return Err(invalid("parent path '/" + parent_key + "' not found for '" + item.path + "'"));
    }
    const std::uint32_t parent_id = parent->second;
    if (dir.nodes[parent_id].type != kEntryStorage && dir.nodes[parent_id].type != kEntryRoot) {
      return Err(invalid("cannot add '" + item.path + "' under a stream"));
    }
    // Checking the last part is enough, since the parts before it have matched an entry that is
    // already in the directory.
    TABVELL_TRY_VOID(cfb_validate_name(parts.back()));
    if (dir.nodes.size() >= (std::uint64_t{1} << 32)) return Err(invalid("more than 2^32 directory entries"));
    std::string key(strip_leading_slashes(item.path));
    if (by_key.count(key)) return Err(invalid("duplicate entry: " + item.path));
    Node n;
    n.name = std::string(parts.back());
    if (item.bytes) {
      n.type = kEntryStream;
      // Points into the queued item instead of copying, so `items` must neither change nor go away
      // while the nodes are in use.
      n.bytes = &*item.bytes;
    } else {
      n.clsid = item.clsid;
    }
    const auto id = static_cast<std::uint32_t>(dir.nodes.size());
    dir.nodes.push_back(std::move(n));
    by_key.emplace(std::move(key), id);
    // Each node gets a child list, empty for a stream, so that one id indexes both vectors.
    dir.children.emplace_back();
    dir.children[parent_id].push_back(id);
  }
  return dir;
}

// Links each storage's children, sorted by name, into its sibling tree.
void link_sibling_trees(Directory& dir) {
  std::vector<Node>& nodes = dir.nodes;
  // One parent vector serves all the trees, because a node belongs to just one sibling tree.
  std::vector<std::uint32_t> tree_parent(nodes.size(), kNoStream);
  for (std::size_t id = 0; id < nodes.size(); ++id) {
    std::vector<std::uint32_t>& kids = dir.children[id];
    if (kids.empty()) continue;
    std::stable_sort(kids.begin(), kids.end(), [&](std::uint32_t x, std::uint32_t y) {
      return cfb_compare_names(nodes[x].name, nodes[y].name) < 0;
    });
    SiblingTree tree(nodes, tree_parent);
    // Kids A, B, C inserted in this order end with B on top, black, and A and C red below it; the
    // storage's child link then names B.
    for (std::uint32_t kid : kids) tree.insert(kid);
    nodes[id].child = tree.finish();
  }
}

// Where the streams go: small ones into the mini stream, the mini sectors
// of each stream consecutive; the large ones counted in regular sectors.
struct StreamPlacement {
  std::vector<std::uint32_t> mini_fat;
  std::uint64_t mini_length = 0;
  std::uint64_t large_sectors = 0;
};

Result<StreamPlacement, CfbError> place_streams(std::vector<Node>& nodes) {
  StreamPlacement placed;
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
      // mini_length grows by whole mini sectors, so this division is exact and gives the next free
      // one.
      n.start = static_cast<std::uint32_t>(placed.mini_length / kMiniSector);
      const std::uint64_t pieces = ceil_div(size, kMiniSector);
      std::vector<std::uint32_t>& mini_fat = placed.mini_fat;
      // Each entry holds the number of the one after it. A first stream of 130 bytes takes 3 mini
      // sectors and adds 1, 2, end of chain; the next stream then starts at 3.
      for (std::uint64_t k = 0; k + 1 < pieces; ++k) mini_fat.push_back(static_cast<std::uint32_t>(mini_fat.size() + 1));
      mini_fat.push_back(kEndOfChain);
      placed.mini_length += pieces * kMiniSector;
    } else {
      // Large streams are just counted here; their start depends on the layout and is set by
      // chain_sectors.
      placed.large_sectors += ceil_div(size, kSector);
    }
  }
  return placed;
}

// The file's sectors in order: FAT, DIFAT, directory, mini FAT, mini
// stream, then the large streams.
struct SectorLayout {
  std::uint64_t fat_sectors = 0;
  std::uint64_t difat_sectors = 0;
  std::uint64_t dir_sectors = 0;
  std::uint64_t mini_fat_sectors = 0;
  std::uint64_t mini_stream_sectors = 0;
  std::uint64_t total_sectors = 0;
  std::uint64_t first_dir = 0;
  std::uint64_t first_mini_fat = 0;
  std::uint64_t first_mini_stream = 0;
  std::uint64_t first_large = 0;
};

Result<SectorLayout, CfbError> lay_out_sectors(std::size_t entries, const StreamPlacement& placed) {
  SectorLayout l;
  l.dir_sectors = ceil_div(entries, kEntriesPerSector);
  l.mini_fat_sectors = ceil_div(placed.mini_fat.size(), kIdsPerSector);
  l.mini_stream_sectors = ceil_div(placed.mini_length, kSector);
  const std::uint64_t n_sectors = l.dir_sectors + l.mini_fat_sectors + l.mini_stream_sectors + placed.large_sectors;
  // FAT sectors map themselves too (127 useful entries each); DIFAT sectors
  // list 127 FAT sectors beyond the 109 of the header.
  std::uint64_t f = std::max<std::uint64_t>(1, ceil_div(n_sectors, 127));
  std::uint64_t d = 0;
  // FAT and DIFAT sizes depend on each other, so this repeats until f stops changing; f never
  // shrinks, so it ends. With 13970 other sectors f starts at 110, which needs 1 DIFAT sector;
  // 13971 / 127 then rounds up to 111, and the next round confirms it.
  while (true) {
    d = ceil_div(f > 109 ? f - 109 : 0, 127);
    const std::uint64_t next = std::max<std::uint64_t>(1, ceil_div(n_sectors + d, 127));
    if (next == f) break;
    f = next;
  }
  l.fat_sectors = f;
  l.difat_sectors = d;
  l.total_sectors = f + d + n_sectors;
  // This bound also lets the later casts of sector numbers to 32 bits lose nothing.
  if (l.total_sectors > kMaxRegularSector) return Err(invalid("too much data for a compound file"));
  l.first_dir = f + d;
  l.first_mini_fat = l.first_dir + l.dir_sectors;
  l.first_mini_stream = l.first_mini_fat + l.mini_fat_sectors;
  l.first_large = l.first_mini_stream + l.mini_stream_sectors;
  return l;
}

// The FAT: its own and the DIFAT sectors marked, every other run chained;
// gives each large stream its first sector and the root the mini stream.
std::vector<std::uint32_t> chain_sectors(const SectorLayout& l, std::vector<Node>& nodes, std::uint64_t mini_length) {
  const std::uint64_t f = l.fat_sectors;
  // The FAT fills whole sectors, so entries beyond the last sector of the file stay marked free.
  std::vector<std::uint32_t> fat(static_cast<std::size_t>(f * kIdsPerSector), kFreeSect);
  for (std::uint64_t i = 0; i < f; ++i) fat[i] = kFatSect;
  for (std::uint64_t i = f; i < f + l.difat_sectors; ++i) fat[i] = kDifSect;
  auto chain = [&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) {
      // chain(5, 3) sets entry 5 to 6, entry 6 to 7 and entry 7 to end of chain; a count of 0
      // writes nothing.
      fat[first + k] = k + 1 < count ? static_cast<std::uint32_t>(first + k + 1) : kEndOfChain;
    }
  };
  chain(l.first_dir, l.dir_sectors);
  chain(l.first_mini_fat, l.mini_fat_sectors);
  chain(l.first_mini_stream, l.mini_stream_sectors);
  std::uint64_t next_large = l.first_large;
  for (Node& n : nodes) {
    if (n.type != kEntryStream || n.size < kMiniCutoff) continue;
    const std::uint64_t count = ceil_div(n.size, kSector);
    n.start = static_cast<std::uint32_t>(next_large);
    chain(next_large, count);
    next_large += count;
  }
  // Without small streams the root keeps the end-of-chain start and size 0 it was created with.
  if (mini_length > 0) {
    nodes[0].start = static_cast<std::uint32_t>(l.first_mini_stream);
    nodes[0].size = mini_length;
  }
  return fat;
}

// The header with the first 109 FAT sector ids, then the DIFAT sectors
// that list the rest.
void write_header_and_difat(std::uint8_t* out, const SectorLayout& l) {
  const std::uint64_t f = l.fat_sectors;
  const std::uint64_t d = l.difat_sectors;
  std::uint8_t* h = out;
  // Header fields not set here stay zero from the buffer, so `out` must arrive zero-filled.
  std::memcpy(h, kCfbSignature, 8);
  put_u16(h + 24, 0x003E);
  put_u16(h + 26, 3);
  put_u16(h + 28, 0xFFFE);
  // 9 and 6 are the sector sizes as powers of two, 512 and 64, and must agree with kSector and
  // kMiniSector.
  put_u16(h + 30, 9);
  put_u16(h + 32, 6);
  put_u32(h + 44, static_cast<std::uint32_t>(f));
  put_u32(h + 48, static_cast<std::uint32_t>(l.first_dir));
  put_u32(h + 56, static_cast<std::uint32_t>(kMiniCutoff));
  put_u32(h + 60, l.mini_fat_sectors > 0 ? static_cast<std::uint32_t>(l.first_mini_fat) : kEndOfChain);
  put_u32(h + 64, static_cast<std::uint32_t>(l.mini_fat_sectors));
  put_u32(h + 68, d > 0 ? static_cast<std::uint32_t>(f) : kEndOfChain);
  put_u32(h + 72, static_cast<std::uint32_t>(d));
  // The FAT sectors come first in the file, so the i-th one is simply sector i; unused slots are
  // marked free.
  for (std::uint32_t i = 0; i < 109; ++i) put_u32(h + 76 + 4 * i, i < f ? i : kFreeSect);

  for (std::uint64_t m = 0; m < d; ++m) {
    std::uint8_t* p = out + (f + m + 1) * kSector;
    for (std::uint32_t k = 0; k < kIdsPerSector - 1; ++k) {
      // With 240 FAT sectors there are 2 DIFAT sectors: the second starts at 109 + 127 = 236,
      // lists 236 to 239 and marks the rest free.
      const std::uint64_t fat_id = 109 + 127 * m + k;
      put_u32(p + 4 * k, fat_id < f ? static_cast<std::uint32_t>(fat_id) : kFreeSect);
    }
    // The last slot links to the next DIFAT sector, which is why 127 ids fit and not 128.
    put_u32(p + 4 * (kIdsPerSector - 1), m + 1 < d ? static_cast<std::uint32_t>(f + m + 1) : kEndOfChain);
  }
}

// One 128-byte entry per node; the unused entries of the last sector
// link nothing.
void write_directory(std::uint8_t* dir, const std::vector<Node>& nodes, std::uint64_t dir_sectors) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    std::uint8_t* e = dir + 128 * i;
    const std::u16string units = utf8_to_utf16(n.name);
    for (std::size_t k = 0; k < units.size(); ++k) put_u16(e + 2 * k, units[k]);
    // The length is in bytes and includes the terminating zero, which the buffer already holds:
    // "Root Entry" gives (10 + 1) * 2 = 22.
    put_u16(e + 64, static_cast<std::uint16_t>((units.size() + 1) * 2));
    e[66] = n.type;
    e[67] = n.color;
    put_u32(e + 68, n.left);
    put_u32(e + 72, n.right);
    put_u32(e + 76, n.child);
    std::memcpy(e + 80, n.clsid.data(), n.clsid.size());
    put_u32(e + 116, n.start);
    put_u64(e + 120, n.size);
  }
  for (std::size_t i = nodes.size(); i < dir_sectors * kEntriesPerSector; ++i) {
    std::uint8_t* e = dir + 128 * i;
    // A zero here would name entry 0, the root, so the links must be set explicitly.
    put_u32(e + 68, kNoStream);
    put_u32(e + 72, kNoStream);
    put_u32(e + 76, kNoStream);
  }
}

}  // namespace

Result<std::vector<std::uint8_t>, CfbError> cfb_build(CfbBuilder&& builder) {
  // Take the items so that the builder is consumed whatever the outcome.
  std::vector<CfbBuilder::Item> items = std::move(builder.items_);
  // A moved-from vector has no guaranteed content, so it is cleared to leave the builder empty and
  // reusable.
  builder.items_.clear();
  const Clsid root_clsid = builder.root_clsid_;
  builder.root_clsid_ = {};

  TABVELL_TRY(dir, build_directory(items, root_clsid));
  link_sibling_trees(dir);
  std::vector<Node>& nodes = dir.nodes;
  TABVELL_TRY(placed, place_streams(nodes));
  TABVELL_TRY(layout, lay_out_sectors(nodes.size(), placed));
  // Sets the start sectors in the nodes, so it must run before write_directory stores them and
  // before the streams are copied.
  const std::vector<std::uint32_t> fat = chain_sectors(layout, nodes, placed.mini_length);

  Bytes out(static_cast<std::size_t>((1 + layout.total_sectors) * kSector), 0);
  // The header takes the room of one sector ahead of sector 0, so sector 0 begins at byte 512.
  auto sector = [&](std::uint64_t id) { return out.data() + (id + 1) * kSector; };
  write_header_and_difat(out.data(), layout);
  for (std::size_t i = 0; i < fat.size(); ++i) put_u32(sector(0) + 4 * i, fat[i]);
  write_directory(sector(layout.first_dir), nodes, layout.dir_sectors);
  if (layout.mini_fat_sectors > 0) {
    std::uint8_t* p = sector(layout.first_mini_fat);
    for (std::size_t i = 0; i < layout.mini_fat_sectors * kIdsPerSector; ++i) {
      put_u32(p + 4 * i, i < placed.mini_fat.size() ? placed.mini_fat[i] : kFreeSect);
    }
  }
  for (const Node& n : nodes) {
    if (n.type != kEntryStream || n.size == 0) continue;
    // The mini stream's sectors are consecutive, so a mini sector number is a plain byte offset:
    // start 9 means byte 576 of the mini stream. What a stream leaves unused in its last sector
    // stays zero.
    std::uint8_t* dest = n.size < kMiniCutoff ? sector(layout.first_mini_stream) + std::uint64_t{n.start} * kMiniSector
                                              : sector(n.start);
    std::memcpy(dest, n.bytes->data(), n.bytes->size());
  }
  return out;
}

}  // namespace tabvell::cfb
