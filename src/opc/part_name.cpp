/*
 * Turns raw texts, zip item names and relationship targets into part names, and compares, hashes
 * and orders those names without regard to ASCII case. Two layers of rules apply: a segment check
 * that runs before a new name is built, and a character check that the lenient routes skip. The
 * segment check comes first because the character check takes the leading "/" for granted.
 * Equality, hash and order all go through one folding function, so they agree on which names are
 * the same.
 */
#include "opc/part_name.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/number_text.h"
#include "base/utf.h"
#include "base/xml/writer.h"

namespace tabvell::opc {

namespace detail {
// Reaches the private constructor and checks nothing itself. Callers run check_part_name_segments
// first, since zip_path() cuts off the first character on the assumption that it is "/".
PartName make_part_name(std::string text) { return PartName(std::move(text)); }
}  // namespace detail

namespace {

// Moves only A-Z, by 32, so 'A' (65) becomes 'a' (97). Bytes of multi-byte UTF-8 characters stay
// as they are, so non-ASCII letters that differ in case remain different.
inline unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline bool is_hex(char c) { return hex_digit_value(c) >= 0; }
inline bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Characters a part name may not hold (beyond "#", "?" and backslash, which
// the segment rules refuse): controls and space, a few ASCII delimiters,
// C1 controls, private-use and non-characters.
bool is_invalid_name_char(char32_t c) {
  if (c < 0x21) return true;
  switch (c) {
    case '"': case '<': case '>': case '[': case ']': case '^': case '`': case '{': case '|':
    case '}':
      return true;
    default: break;
  }
  if (c >= 0x7F && c <= 0x9F) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  if (c >= 0xF0000 && c <= 0xFFFFD) return true;
  if (c >= 0x100000 && c <= 0x10FFFD) return true;
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;
  // Matches the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE. This also catches
  // 0xFFFFE and 0xFFFFF, which the private-use range above stops short of.
  if ((c & 0xFFFE) == 0xFFFE) return true;
  return false;
}

PackageError part_name_error(std::string_view prefix, std::string_view text) {
  std::string message(prefix);
  message += text;
  return PackageError::InvalidFormat(std::move(message));
}

// Checks one segment by the character rules; the dot rule first, then each
// character, then the percent-encodings.
const char* segment_char_problem(std::string_view seg) {
  // The segment rules refuse only "." and ".." as whole segments, so "a." or "..." gets past them
  // and is stopped here.
  if (!seg.empty() && seg.back() == '.') return "OPC part name segment ends with a dot in ";
  for (std::size_t i = 0; i < seg.size();) {
    const Utf8Step step = decode_utf8(seg, i);
    // An invalid step returns at once, before its length could be used to advance.
    if (!step.valid || is_invalid_name_char(step.code_point)) {
      return "invalid character in OPC part name: ";
    }
    i += step.length;
  }
  for (std::size_t i = 0; i < seg.size(); ++i) {
    if (seg[i] != '%') continue;
    // Both digits must lie inside the segment. In "a%20" the "%" is at 1 and 1 + 2 = 3 is below
    // the size 4, which passes; "a%2" has size 3 and fails.
    if (i + 2 >= seg.size() || !is_hex(seg[i + 1]) || !is_hex(seg[i + 2])) {
      return "invalid percent encoding in OPC part name: ";
    }
    const auto octet = static_cast<unsigned char>(hex_digit_value(seg[i + 1]) * 16 + hex_digit_value(seg[i + 2]));
    // Refuses encodings that would give one name a second spelling or hide a separator. "%41" is 4
    // * 16 + 1 = 65, the letter "A", and fails; "%2F" is 47, a slash, and fails; "%20" is 32 and
    // passes.
    if (is_unreserved(octet) || octet == '/' || octet == '\\') {
      return "forbidden percent encoding in OPC part name: ";
    }
    // With the loop's own step this skips the whole triplet, so in "%2541" the "%25" is judged
    // once and "41" is plain text.
    i += 2;
  }
  return nullptr;
}

PackageResult<PartName> checked_part_name(std::string text) {
  TABVELL_TRY_VOID(check_part_name_segments(text));
  TABVELL_TRY_VOID(check_part_name_chars(text));
  return detail::make_part_name(std::move(text));
}

}  // namespace

bool operator==(const PartName& a, const PartName& b) {
  const std::string& x = a.text_;
  const std::string& y = b.text_;
  // Folding works byte for byte and keeps the length, so names of different sizes cannot be equal.
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (fold(static_cast<unsigned char>(x[i])) != fold(static_cast<unsigned char>(y[i]))) {
      return false;
    }
  }
  return true;
}

// Must fold exactly as operator== does: "/XL/a.xml" and "/xl/A.xml" are equal and so need the same
// hash, or lookups in hashed containers would miss.
std::size_t part_name_hash(std::string_view text) {
  // FNV-1a over the folded bytes.
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= fold(static_cast<unsigned char>(c));
    h *= 1099511628211ull;
  }
  // Mixes the upper half into the lower, so the upper bits still count where size_t has 32 bits.
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// Bytes compare as unsigned values, which puts non-ASCII bytes after all ASCII ones. Folding comes
// before the comparison, so "_" (95) sorts before "Z", which is compared as "z" (122).
bool folded_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

PackageResult<void> check_part_name_segments(std::string_view text) {
  // The size test refuses the empty text and a lone "/", which names no part.
  if (text.size() < 2 || text[0] != '/') return Err(part_name_error("invalid OPC part name: ", text));
  if (text.find_first_of("#?\\") != std::string_view::npos) {
    return Err(part_name_error("invalid OPC part name: ", text));
  }
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view seg = text.substr(start, end - start);
    // A trailing slash is caught here too: in "/a/" the last round starts at 3, the size of the
    // text, and yields an empty segment.
    if (seg.empty() || seg == "." || seg == "..") {
      return Err(part_name_error("invalid OPC part name segment in ", text));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

PackageResult<void> check_part_name_chars(std::string_view text) {
  // Starts behind the leading "/" without testing for it. On an empty text the substr below would
  // throw, which is why the segment check has to run first.
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (const char* problem = segment_char_problem(text.substr(start, end - start))) {
      return Err(part_name_error(problem, text));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

PackageResult<PartName> part_name_new(std::string_view text) {
  return checked_part_name(std::string(text));
}

PackageResult<PartName> part_name_from_string(std::string text) {
  return checked_part_name(std::move(text));
}

PackageResult<PartName> part_name_from_zip_item(std::string_view item_name, bool lenient) {
  // Tested on the raw item name, because the code below strips leading slashes and would hide the
  // difference.
  if (!lenient && ((!item_name.empty() && item_name[0] == '/') ||
                   item_name.find('\\') != std::string_view::npos)) {
    return Err(part_name_error("invalid OPC ZIP item name: ", item_name));
  }
  std::string name;
  // The part after the leading separators, still a view into item_name. For a name that is empty
  // or all slashes it is empty, and the resulting "/" fails the segment check.
  const std::string_view rest = [&] {
    std::size_t i = 0;
    // Backslashes turn into "/" first, so "\\xl" loses them as leading slashes too.
    while (i < item_name.size() && (item_name[i] == '/' || (lenient && item_name[i] == '\\'))) ++i;
    return item_name.substr(i);
  }();
  name.reserve(rest.size() + 1);
  name.push_back('/');
  name.append(rest);
  // Has to come before the segment check, which refuses backslashes. A lenient "\xl\a.xml" becomes
  // "/xl/a.xml".
  if (lenient) std::replace(name.begin(), name.end(), '\\', '/');
  TABVELL_TRY_VOID(check_part_name_segments(name));
  if (!lenient) TABVELL_TRY_VOID(check_part_name_chars(name));
  return detail::make_part_name(std::move(name));
}

PackageResult<PartName> part_name_from_path(std::string_view path) {
  return part_name_from_zip_item(path, true);
}

std::optional<std::string> part_name_char_problem(const PartName& name) {
  auto checked = check_part_name_chars(name.view());
  if (checked) return std::nullopt;
  return checked.error().display();
}

// Returns a view into the caller's text, or an empty view when the text is empty or all slashes.
std::string_view trim_leading_slashes(std::string_view text) {
  const std::size_t i = text.find_first_not_of('/');
  return i == std::string_view::npos ? std::string_view() : text.substr(i);
}

std::string xml_escape(std::string_view text) { return xml::escape(text, xml::Escape::kQuote); }

// Cleans the target text, puts the source's directory segments on a stack, applies the target's
// segments to it, and joins what is left. From "/xl/worksheets/sheet1.xml", "../media/image1.png"
// starts with [xl, worksheets], pops to [xl], then pushes media and image1.png.
PackageResult<PartName> resolve_relationship_target(const PartName* source, std::string_view target,
                                                 bool lenient) {
  if (!lenient && target.find('\\') != std::string_view::npos) {
    return Err(part_name_error("internal relationship target contains a backslash: ", target));
  }
  // The path: backslashes as "/", query and fragment dropped, and only the
  // percent-encodings of unreserved characters decoded (an encoded "/" must
  // not become a separator).
  std::string_view raw = target;
  if (const std::size_t cut = raw.find_first_of("?#"); cut != std::string_view::npos) {
    raw = raw.substr(0, cut);
  }
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\') {
      // Decoding happens before the segments are split, so "%2E%2E" acts as "..". An incomplete or
      // other encoding is copied as it stands, and decoded output is not scanned again.
      path.push_back('/');
    } else if (c == '%' && i + 2 < raw.size() && is_hex(raw[i + 1]) && is_hex(raw[i + 2]) &&
               is_unreserved(
                   static_cast<unsigned char>(hex_digit_value(raw[i + 1]) * 16 + hex_digit_value(raw[i + 2])))) {
      path.push_back(static_cast<char>(hex_digit_value(raw[i + 1]) * 16 + hex_digit_value(raw[i + 2])));
      i += 2;
    } else {
      path.push_back(c);
    }
  }

  // Holds views into path and into the source's text, so neither may change until candidate has
  // been joined.
  std::vector<std::string_view> stack;
  std::string_view walk = path;
  // A target with a leading "/" starts from an empty stack, so the source plays no part in it.
  if (!path.empty() && path[0] == '/') {
    if (path.size() >= 2 && path[1] == '/') {
      return Err(part_name_error("internal relationship target has an authority: ", target));
    }
  } else {
    const std::string_view first = std::string_view(path).substr(0, path.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return Err(part_name_error("internal relationship target is an absolute IRI: ", target));
    }
    // Nothing is left of a target such as "#A1" once its fragment is cut; it refers to the source
    // itself.
    if (path.empty()) {
      if (source) return *source;
      return invalid_format("package relationship target does not name a part");
    }
    if (source) {
      std::string_view dir = source->view();
      dir = dir.substr(0, dir.rfind('/'));
      std::size_t start = 0;
      // The "<=" admits one last round at the end of the text. For a source in the root, dir is
      // empty, that round pushes nothing, and the stack stays empty.
      while (start <= dir.size()) {
        std::size_t slash = dir.find('/', start);
        if (slash == std::string_view::npos) slash = dir.size();
        if (slash > start) stack.push_back(dir.substr(start, slash - start));
        start = slash + 1;
      }
    }
  }
  std::size_t start = 0;
  while (start <= walk.size()) {
    std::size_t slash = walk.find('/', start);
    if (slash == std::string_view::npos) slash = walk.size();
    const std::string_view seg = walk.substr(start, slash - start);
    start = slash + 1;
    // Doubled and trailing slashes vanish here, so "a//b/" resolves like "a/b".
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (stack.empty()) {
        return Err(part_name_error("relationship target escapes package root: target=", target));
      }
      stack.pop_back();
      continue;
    }
    stack.push_back(seg);
  }
  // Reached by a target of "/", or by ".." from "/xl/workbook.xml", which pops the only segment.
  if (stack.empty()) {
    return Err(part_name_error("relationship target does not name a package part: target=", target));
  }
  std::string candidate;
  for (const std::string_view seg : stack) {
    candidate.push_back('/');
    candidate.append(seg);
  }
  TABVELL_TRY_VOID(check_part_name_segments(candidate));
  if (!lenient) TABVELL_TRY_VOID(check_part_name_chars(candidate));
  return detail::make_part_name(std::move(candidate));
}

PackageResult<std::string> resolve_target_zip_path(std::string_view source_path,
                                                std::string_view target) {
  std::optional<PartName> source;
  if (!source_path.empty()) {
    // The lenient form, so source_path may come with or without its leading "/" and with
    // backslashes.
    TABVELL_TRY(name, part_name_from_path(source_path));
    source = std::move(name);
  }
  TABVELL_TRY(resolved, resolve_relationship_target(source ? &*source : nullptr, target, true));
  // Copies the text, because zip_path() is a view into the local resolved.
  return std::string(resolved.zip_path());
}

}  // namespace tabvell::opc
