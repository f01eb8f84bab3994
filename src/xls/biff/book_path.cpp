#include "xls/biff/book_path.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf.h"

namespace tabvell::xls {

namespace {

// The characters of the encoded form.
constexpr char16_t kEncoded = 0x01;     // first: an encoded path follows
constexpr char16_t kSelf = 0x02;        // first: this workbook
constexpr char16_t kVolume = 0x01;      // a drive letter, or "@" and a server
constexpr char16_t kSameVolume = 0x02;  // the root of the current drive
constexpr char16_t kDownDir = 0x03;     // a directory separator
constexpr char16_t kUpDir = 0x04;       // the parent directory
constexpr char16_t kLongVolume = 0x05;  // a count, then a volume of that length

struct Folder {
  char16_t code;
  std::string_view marker;
};
constexpr std::array<Folder, 3> kFolders{{
    {0x06, kStartupFolder},
    {0x07, kAltStartupFolder},
    {0x08, kLibraryFolder},
}};

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The separators and parent-directory steps of the part after the volume.
void encode_dirs(std::u16string_view rest, char16_t sep, std::u16string& out) {
  std::size_t i = 0;
  while (i < rest.size()) {
    // A segment "..": the parent directory.
    if (rest.substr(i, 2) == u".." && (i + 2 == rest.size() || rest[i + 2] == sep)) {
      out += kUpDir;
      i += i + 2 == rest.size() ? 2 : 3;
      continue;
    }
    while (i < rest.size() && rest[i] != sep) out += rest[i++];
    if (i < rest.size()) {
      out += kDownDir;
      ++i;
    }
  }
}

}  // namespace

std::string decode_book_path(std::string_view stored) {
  const std::u16string in = utf8_to_utf16(stored);
  if (in.empty()) return {};
  // This workbook, or (a single NUL) the sheet a formula is used on.
  if (in[0] == kSelf || (in.size() == 1 && in[0] == 0)) return {};
  if (in[0] != kEncoded) {
    // Not a file: a DDE or OLE link's application and topic, which formulas
    // write "app|topic".
    std::string out(stored);
    std::replace(out.begin(), out.end(), '\x03', '|');
    return out;
  }
  std::u16string out;
  char16_t sep = u'\\';
  std::size_t i = 1;
  if (i < in.size()) {
    switch (in[i]) {
      case kVolume:
        ++i;
        if (i < in.size() && in[i] == u'@') {
          out = u"\\\\";
          ++i;
        } else if (i < in.size()) {
          // A drive letter stands for the drive's root.
          out += in[i++];
          out += u":\\";
        }
        break;
      case kSameVolume:
        out = u"\\";
        ++i;
        break;
      case kLongVolume: {
        ++i;
        const std::size_t n = i < in.size() ? in[i++] : 0;
        const std::size_t take = std::min(n, in.size() - i);
        out.assign(in, i, take);
        i += take;
        // A volume such as "http://host" is followed by URL separators.
        if (out.find(u"://") != std::u16string::npos) sep = u'/';
        if (i < in.size()) out += sep;
        break;
      }
      default:
        break;
    }
  }
  for (; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c == kDownDir) {
      out += sep;
    } else if (c == kUpDir) {
      out += u"..";
      out += sep;
    } else if (auto f = std::find_if(kFolders.begin(), kFolders.end(), [&](const Folder& x) { return x.code == c; });
               f != kFolders.end()) {
      out += utf8_to_utf16(f->marker);
      out += sep;
    } else if (c >= 0x20) {
      out += c;
    }
    // Any other control character means nothing inside a path.
  }
  return utf16_to_utf8(out);
}

std::string encode_book_path(std::string_view path) {
  const std::u16string in = utf8_to_utf16(path);
  if (in.empty()) return {};
  std::u16string out(1, kEncoded);
  std::u16string_view rest = in;
  char16_t sep = u'\\';
  for (const Folder& f : kFolders) {
    const std::u16string marker = utf8_to_utf16(f.marker) + u'\\';
    if (rest.starts_with(marker)) {
      out += f.code;
      encode_dirs(rest.substr(marker.size()), sep, out);
      return utf16_to_utf8(out);
    }
  }
  const std::size_t scheme = rest.find(u"://");
  if (rest.size() >= 3 && is_drive_letter(rest[0]) && rest[1] == u':' && rest[2] == u'\\') {
    out += kVolume;
    out += rest[0];
    rest.remove_prefix(3);
  } else if (rest.starts_with(u"\\\\")) {
    out += kVolume;
    out += u'@';
    rest.remove_prefix(2);
  } else if (rest.starts_with(u"\\")) {
    out += kSameVolume;
    rest.remove_prefix(1);
  } else if (scheme != std::u16string_view::npos && scheme > 0 && rest.find(u'\\') > scheme) {
    // A URL: its scheme and host are the volume, its path follows with "/".
    std::size_t end = rest.find(u'/', scheme + 3);
    if (end == std::u16string_view::npos) end = rest.size();
    const std::u16string_view volume = rest.substr(0, std::min<std::size_t>(end, 0xFFFF));
    out += kLongVolume;
    out += static_cast<char16_t>(volume.size());
    out += volume;
    rest.remove_prefix(volume.size());
    if (!rest.empty()) rest.remove_prefix(1);
    sep = u'/';
  }
  encode_dirs(rest, sep, out);
  return utf16_to_utf8(out);
}

}  // namespace tabvell::xls
