/*
 * Files defined names in a hash map under a key made from the lower-cased name and its scope, with
 * a separate list of those keys to give listings a stable order. Storing, finding and rekeying
 * build the key through one function, so names that differ only in case meet. The list and the map
 * must hold the same keys, because a walk over the list dereferences each entry without a null
 * test. The name check at the end works apart from the map, which does not call it when storing.
 */
#include "core/named_range.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "core/address.h"

namespace tabvell::core {

// "Tax" on sheet 2 becomes "tax:sheet:2"; without a sheet it is just "tax".
std::string named_range_key(std::string_view name, std::optional<std::size_t> sheet_index) {
  std::string key = to_lower(name);
  if (sheet_index) {
    key += ":sheet:";
    key += std::to_string(*sheet_index);
  }
  return key;
}

const NamedRange* NamedRangeMap::at_key(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

NamedRange* NamedRangeMap::at_key(const std::string& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void NamedRangeMap::add(NamedRange range) {
  std::string key = named_range_key(range.name, range.sheet_index);
  auto [it, inserted] = entries_.insert_or_assign(key, std::move(range));
  // A replaced entry is already listed; pushing its key again would make listings visit it twice.
  if (inserted) keys_.push_back(std::move(key));
}

Result<void, std::string> NamedRangeMap::insert_checked(NamedRange range) {
  std::string key = named_range_key(range.name, range.sheet_index);
  if (entries_.count(key)) return Err("Named range '" + range.name + "' already exists in this scope");
  entries_.emplace(key, std::move(range));
  keys_.push_back(std::move(key));
  return {};
}

const NamedRange* NamedRangeMap::lookup(std::string_view name, std::size_t sheet_index) const {
  // Saves building up to two keys when there is nothing to find.
  if (entries_.empty()) return nullptr;
  if (const NamedRange* r = at_key(named_range_key(name, sheet_index))) return r;
  return at_key(named_range_key(name, std::nullopt));
}

NamedRange* NamedRangeMap::find_exact(std::string_view name, std::optional<std::size_t> sheet_index) {
  return at_key(named_range_key(name, sheet_index));
}

// Rebuilds both containers in list order. With sheet 1 removed, "tax:sheet:3" turns into
// "tax:sheet:2" while the old "tax:sheet:2" may still be waiting its turn; filling a second map
// keeps the two from colliding. Extracting nodes moves the entries without copying them, and a
// node that is skipped is destroyed with its name.
void NamedRangeMap::remove_sheet(std::size_t removed) {
  std::vector<std::string> keys;
  std::unordered_map<std::string, NamedRange> entries;
  keys.reserve(keys_.size());
  for (std::string& key : keys_) {
    auto node = entries_.extract(key);
    NamedRange& r = node.mapped();
    if (r.sheet_index && *r.sheet_index == removed) continue;
    if (r.sheet_index && *r.sheet_index > removed) {
      --*r.sheet_index;
      // The key contains the sheet index, so it has to change together with the field.
      node.key() = named_range_key(r.name, r.sheet_index);
    }
    keys.push_back(node.key());
    entries.insert(std::move(node));
  }
  keys_ = std::move(keys);
  entries_ = std::move(entries);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One R1C1 coordinate after its letter: nothing, digits, or a bracketed
// signed offset. Returns the position after it, or npos when malformed.
std::size_t r1c1_part(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] == '[') {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // A bracket needs at least one digit and its closing "]", so "[-]" and "[2" are malformed.
    if (i == digits || i >= s.size() || s[i] != ']') return std::string_view::npos;
    return i + 1;
  }
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// R, C, RC, R1, C[-1], R1C1, R[2]C ... in either letter case.
bool is_r1c1_reference(std::string_view s) {
  std::size_t i = 0;
  auto letter = [&](char upper) { return i < s.size() && (s[i] == upper || s[i] == upper + ('a' - 'A')); };
  bool any = false;
  if (letter('R')) {
    i = r1c1_part(s, i + 1);
    if (i == std::string_view::npos) return false;
    any = true;
  }
  if (letter('C')) {
    i = r1c1_part(s, i + 1);
    if (i == std::string_view::npos) return false;
    any = true;
  }
  // The whole text must be used up: "R2C3" stops at 4 of 4 and is a reference, "Rate" stops at 1
  // of 4 and is not.
  return any && i == s.size();
}

CoreError invalid_name(std::string text) { return CoreError::InvalidName(std::move(text)); }

// "Name '<name>' <reason>".
CoreError invalid_name(std::string_view name, std::string_view reason) {
  std::string text = "Name '";
  text.append(name);
  text += "' ";
  text.append(reason);
  return CoreError::InvalidName(std::move(text));
}

}  // namespace

Result<void, CoreError> validate_defined_name(std::string_view name) {
  if (name.empty()) return Err(invalid_name("Name cannot be empty"));
  // A character beyond the 16-bit range counts as two units, so 128 of them (256 units) are too
  // many.
  if (utf16_length(name) > 255) return Err(invalid_name("Name too long (max 255 characters)"));
  // No file format can store it; checked first so that no message carries it.
  if (name.find('\0') != std::string_view::npos) return Err(invalid_name("Name cannot contain a null character"));
  // Reading the first code point relies on the test for an empty name above.
  const char32_t first = *CodePoints(name).begin();
  if (!(first == U'_' || first == U'\\' || is_alphabetic(first))) {
    return Err(invalid_name(name, "must start with a letter, an underscore or a backslash"));
  }
  for (char32_t c : CodePoints(name)) {
    if (is_white_space(c)) return Err(invalid_name(name, "cannot contain spaces"));
  }
  if (parse_cell_address(name) || is_r1c1_reference(name)) {
    return Err(invalid_name(name, "cannot be a cell reference"));
  }
  return {};
}

}  // namespace tabvell::core
