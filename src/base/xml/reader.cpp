/*
 * Reads XML as a pull parser over a borrowed window of bytes: advance() looks at the next one or
 * two bytes, hands over to one read_ method, and that method checks a whole construct before it
 * sets current_ and moves pos_ past it. Open elements live in frames_, with their names joined in
 * frame_names_, and namespace declarations live in bindings_, which views strings held in
 * owned_uris_. An element's end is only noted in pending_ and carried out by the next call, so its
 * namespaces still resolve while the caller handles the event. A construct cut off by the end of a
 * piece puts pos_ back to its start and sets starved_, and refill() then continues from there. A
 * fault sets failed_, after which advance() yields no more events.
 */
#include "base/xml/reader.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabvell::xml {
namespace {

// Byte classes. Bytes >= 0x80 count as name characters: names are not
// checked against the Unicode name tables, only kept from swallowing markup.
constexpr std::uint8_t kNameStart = 1;
constexpr std::uint8_t kNameChar = 2;
constexpr std::uint8_t kSpace = 4;

// Built at compile time, so a class test is one table load. The colon counts as a name character,
// so "x:row" is scanned as one name and split later by prefix_of().
struct ByteClasses {
  std::uint8_t c[256] = {};
  constexpr ByteClasses() {
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kNameStart | kNameChar;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kNameStart | kNameChar;
    for (int i = 0x80; i < 256; ++i) c[i] = kNameStart | kNameChar;
    c[static_cast<int>('_')] = kNameStart | kNameChar;
    c[static_cast<int>(':')] = kNameStart | kNameChar;
    for (int i = '0'; i <= '9'; ++i) c[i] = kNameChar;
    c[static_cast<int>('.')] = kNameChar;
    c[static_cast<int>('-')] = kNameChar;
    c[static_cast<int>(' ')] = kSpace;
    c[static_cast<int>('\t')] = kSpace;
    c[static_cast<int>('\n')] = kSpace;
    c[static_cast<int>('\r')] = kSpace;
  }
};
constexpr ByteClasses kClasses;

// The cast matters: where char is signed, a byte from 0x80 up would otherwise be a negative index.
inline std::uint8_t cls(char ch) { return kClasses.c[static_cast<unsigned char>(ch)]; }
inline bool is_space(char ch) { return cls(ch) & kSpace; }
inline bool is_name_start(char ch) { return cls(ch) & kNameStart; }
inline bool is_name_char(char ch) { return cls(ch) & kNameChar; }

// First position in [p, end) holding a, b or c; end when there is none. Runs
// of markup-free bytes are skipped sixteen at a time.
inline const char* find_any3(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  // Fewer than sixteen bytes are left to the byte loop below, so the load never reads past `end`.
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                     _mm_cmpeq_epi8(x, vc));
    const int mask = _mm_movemask_epi8(hit);
    // The lowest set bit belongs to the earliest match: a mask of binary 101000 gives p + 3.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// Gives `end`, not null, when the byte is absent, so callers can test and subtract the result
// directly. With `end` returned, "end - p < 3" covers both "not found" and "too little left".
inline const char* find_char(const char* p, const char* end, char ch) {
  const void* hit = std::memchr(p, ch, static_cast<std::size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

// Name equality for the short names of markup: lengths and first bytes
// settle almost every comparison without a library call.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (a[0] != b[0]) return false;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline const char* skip_spaces(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

inline const char* skip_name(const char* p, const char* end) {
  while (p < end && is_name_char(*p)) ++p;
  return p;
}

// Applied to the number of a character reference. It turns away 0, surrogates and anything above
// 0x10FFFF, so what reaches append_utf8() can be encoded.
inline bool is_xml_char(std::uint32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  if (cp <= 0xD7FF) return true;
  if (cp < 0xE000) return false;
  if (cp <= 0xFFFD) return true;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

enum class RefKind : std::uint8_t { kCharacter, kPredefined, kUnknown };

// For kUnknown the code point is 0 and only `next` is of use: callers copy or skip the reference
// as written.
struct Reference {
  RefKind kind;
  std::uint32_t code_point;  // the character (predefined ones included)
  const char* next;          // just after the ";"
};

// Parses the reference that starts with the "&" at p. On a fault returns
// false with `fault` set; the fault position is always p.
bool parse_reference(const char* p, const char* end, Reference& ref, ErrorKind& fault) {
  const char* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    std::uint32_t value = 0;
    bool overflow = false;
    // Remembers where the digits should begin, so that "&#;" and "&#x;" are told from a number. An
    // upper-case "&#X41;" has no digit at this point and is malformed too.
    const char* digits = q;
    if (q < end && *q == 'x') {
      digits = ++q;
      for (; q < end; ++q) {
        const char ch = *q;
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else break;
        // Tested before multiplying, so the largest product is 0x10FFFF * 16 + 15 = 0x10FFFFFF,
        // which fits 32 bits. A value such as 0x110000, just over the limit on its last digit,
        // leaves `overflow` unset and is turned away by is_xml_char() instead.
        if (value > 0x10FFFF) overflow = true;
        else value = value * 16 + static_cast<std::uint32_t>(d);
      }
    } else {
      for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        if (value > 0x10FFFF) overflow = true;
        else value = value * 10 + static_cast<std::uint32_t>(*q - '0');
      }
    }
    if (q == digits || q >= end || *q != ';') {
      fault = ErrorKind::kMalformedReference;
      return false;
    }
    if (overflow || !is_xml_char(value)) {
      fault = ErrorKind::kInvalidCharacterReference;
      return false;
    }
    ref = {RefKind::kCharacter, value, q + 1};
    return true;
  }
  if (q >= end || !is_name_start(*q)) {
    fault = ErrorKind::kMalformedReference;
    return false;
  }
  const char* name_end = skip_name(q, end);
  // The name must be closed by ";" inside the range given. Callers pass the end of the value or
  // window as `end`, so a reference cannot borrow a ";" from beyond it.
  if (name_end >= end || *name_end != ';') {
    fault = ErrorKind::kMalformedReference;
    return false;
  }
  const std::string_view name(q, static_cast<std::size_t>(name_end - q));
  // Zero doubles as "not one of the five", which works because none of them stands for code point
  // 0.
  std::uint32_t cp = 0;
  if (name == "lt") cp = '<';
  else if (name == "gt") cp = '>';
  else if (name == "amp") cp = '&';
  else if (name == "apos") cp = '\'';
  else if (name == "quot") cp = '"';
  ref = {cp ? RefKind::kPredefined : RefKind::kUnknown, cp, name_end + 1};
  return true;
}

// Whether a short attribute value holds a byte that unescaping changes.
inline bool attribute_needs_work(const char* p, const char* end) {
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '&' || c == '\r' || c == '\n' || c == '\t') return true;
  }
  return false;
}

// Shared by the two unescape functions. In attribute values literal white
// space becomes a space; in text only line ends are normalised.
Result<Unescaped, Error> unescape(std::string_view raw, std::string& scratch, std::size_t base,
                                  bool attribute) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  if (attribute && raw.size() <= 32) {
    // Most attribute values are short: one pass over the bytes.
    if (!attribute_needs_work(p, end)) return Unescaped{raw, false};
  } else {
    // There are three search slots. Text has two bytes to look for, so "&" is passed twice; an
    // attribute value has four, so the tab gets a search of its own.
    const char* hit = attribute ? find_any3(p, end, '&', '\r', '\n') : find_any3(p, end, '&', '\r', '&');
    // With no other hit the tab may be anywhere; otherwise only the part before the hit is
    // searched, since work is needed either way.
    if (attribute && hit == end) hit = find_char(p, end, '\t');
    else if (attribute) hit = std::min(hit, find_char(p, hit, '\t'));
    // Nothing to change: the result views `raw` itself and `scratch` is left alone. In the other
    // case the result views `scratch` and holds only until that string is next changed.
    if (hit == end) return Unescaped{raw, false};
  }

  scratch.clear();
  // One reservation is enough, as the output is never longer than the input: the shortest
  // reference, such as "&lt;", takes four bytes and a UTF-8 character at most four.
  scratch.reserve(raw.size());
  bool unknown = false;
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '&' && *p != '\r' && !(attribute && (*p == '\n' || *p == '\t'))) ++p;
    scratch.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const char ch = *p;
    if (ch == '&') {
      Reference ref;
      ErrorKind fault;
      if (!parse_reference(p, end, ref, fault)) {
        return Err(Error{fault, base + static_cast<std::size_t>(p - raw.data())});
      }
      if (ref.kind == RefKind::kUnknown) {
        // An unknown entity is no fault here. It stays in the text with its "&" and ";", and the
        // flag lets the caller decide.
        unknown = true;
        scratch.append(p, static_cast<std::size_t>(ref.next - p));
      } else {
        append_utf8(scratch, ref.code_point);  // a checked XML Char: never a surrogate
      }
      // Goes on after the ";", so an expanded character is not looked at again: "&amp;lt;" yields
      // "&lt;". For the same reason "&#10;" in an attribute value stays a line feed, while a
      // literal one becomes a space.
      p = ref.next;
    } else if (ch == '\r') {
      scratch.push_back(attribute ? ' ' : '\n');
      ++p;
      // Takes CR LF as one line end: "a\r\nb" becomes "a\nb" in text and "a b" in an attribute
      // value, not two characters.
      if (p < end && *p == '\n') ++p;
    } else {  // '\n' or '\t' in an attribute value
      scratch.push_back(' ');
      ++p;
    }
  }
  return Unescaped{scratch, unknown};
}

// Used both to check declarations in read_start_tag() and to answer for the prefixes "xml" and
// "xmlns", which need no declaration, in resolve_prefix().
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

}  // namespace

std::string_view describe(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNulByte: return "NUL byte in document";
    case ErrorKind::kUnsupportedEncoding: return "unsupported encoding (only UTF-8 is read)";
    case ErrorKind::kInvalidMarkup: return "'<' not followed by a name, '/', '?' or '!'";
    case ErrorKind::kInvalidName: return "invalid name";
    case ErrorKind::kUnterminatedTag: return "unterminated tag";
    case ErrorKind::kMalformedAttribute: return "malformed attribute";
    case ErrorKind::kUnterminatedAttributeValue: return "unterminated attribute value";
    case ErrorKind::kLessThanInAttributeValue: return "'<' in attribute value";
    case ErrorKind::kDuplicateAttribute: return "duplicate attribute";
    case ErrorKind::kMismatchedEndTag: return "mismatched end tag";
    case ErrorKind::kUnmatchedEndTag: return "end tag with no open element";
    case ErrorKind::kUnclosedElement: return "unclosed element at end of input";
    case ErrorKind::kTooDeep: return "elements nested too deeply";
    case ErrorKind::kUnterminatedComment: return "unterminated comment";
    case ErrorKind::kDoubleHyphenInComment: return "'--' in comment";
    case ErrorKind::kUnterminatedCData: return "unterminated CDATA section";
    case ErrorKind::kUnterminatedProcessingInstruction: return "unterminated processing instruction";
    case ErrorKind::kMisplacedDeclaration: return "XML declaration not at start of document";
    case ErrorKind::kUnterminatedDoctype: return "unterminated document type declaration";
    case ErrorKind::kMisplacedDoctype: return "document type declaration after the root element";
    case ErrorKind::kMalformedReference: return "malformed entity or character reference";
    case ErrorKind::kInvalidCharacterReference: return "character reference to an invalid character";
    case ErrorKind::kUndefinedEntity: return "undefined entity";
    case ErrorKind::kCDataEndInText: return "']]>' in character data";
    case ErrorKind::kInvalidNamespaceDeclaration: return "invalid namespace declaration";
    case ErrorKind::kInputFailure: return "the input could not be read";
  }
  return "unknown error";
}

std::string Error::message() const {
  std::string text = "XML error at offset ";
  text += std::to_string(offset);
  text += ": ";
  text += describe(kind);
  return text;
}

// Splits at the first colon: "x:row" gives "x". Both "row" and ":row" give an empty prefix.
std::string_view prefix_of(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

Result<Unescaped, Error> unescape_text(std::string_view raw, std::string& scratch,
                                       std::size_t base_offset) {
  return unescape(raw, scratch, base_offset, false);
}

Result<Unescaped, Error> unescape_attribute(std::string_view raw, std::string& scratch,
                                            std::size_t base_offset) {
  return unescape(raw, scratch, base_offset, true);
}

// Unlike the unescape functions it leaves references as they are and changes only CR and CR LF.
// Without a CR the input is returned uncopied; otherwise the result views `scratch`.
std::string_view normalize_line_ends(std::string_view raw, std::string& scratch) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  if (find_char(p, end, '\r') == end) return raw;
  scratch.clear();
  scratch.reserve(raw.size());
  while (p < end) {
    const char* cr = find_char(p, end, '\r');
    scratch.append(p, static_cast<std::size_t>(cr - p));
    if (cr == end) break;
    scratch.push_back('\n');
    p = cr + 1;
    if (p < end && *p == '\n') ++p;
  }
  return scratch;
}

Reader::Reader(std::string_view input, Options options, bool more_input)
    : options_(options), partial_(more_input) {
  set_input(input);
  const auto* u = reinterpret_cast<const unsigned char*>(begin_);
  // A byte order mark is looked for here only, in the first window; refill() does not look again.
  // A UTF-16 mark sets failed_ at once, so the first advance() already returns false.
  if (input.size() >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) {
    failed_ = true;
    error_ = {ErrorKind::kUnsupportedEncoding, 0};
  } else if (input.size() >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
    pos_ += 3;  // the UTF-8 byte order mark belongs to no event
  }
  // Is 0, or 3 after a byte order mark. The XML declaration is accepted at this offset alone.
  doc_start_ = static_cast<std::size_t>(pos_ - begin_);
}

void Reader::set_input(std::string_view input) {
  input_ = input;
  begin_ = pos_ = input.data();
  end_ = real_end_ = input.data() + input.size();
  if (input.empty()) {
    // A default string_view may hold a null pointer; give the scanners a
    // valid empty range.
    begin_ = pos_ = end_ = real_end_ = "";
    input_ = std::string_view(begin_, 0);
  }
  // The scanned range stops before the first NUL, so the scanners need no test for it. With a NUL
  // at byte 40 of 100, end_ is begin_ + 40 while real_end_ is begin_ + 100, and "end_ !=
  // real_end_" is how the other methods recognise the case.
  const void* nul = std::memchr(begin_, 0, input_.size());
  if (nul) end_ = static_cast<const char*>(nul);
}

// Swaps the window. `input` must start with the byte at which pos_ stood, because its offset
// becomes the new base_; it has to be taken before set_input() resets the pointers. Views in
// earlier events and attributes still point to the old window, while element names and bindings
// are copies and carry on. failed_ is not cleared.
void Reader::refill(std::string_view input, bool final) {
  base_ = offset();
  set_input(input);
  partial_ = !final;
  starved_ = false;
}

bool Reader::fail(ErrorKind kind, const char* at) { return fail_at(kind, off(at)); }

// A starved reader also reports an error here, kUnterminatedTag at the start of the cut construct,
// but without setting failed_, so reading can go on after a refill().
Result<Event, Error> Reader::next() {
  if (advance()) return current_;
  if (starved_) return Err(Error{ErrorKind::kUnterminatedTag, off(event_start_)});
  return Err(error_);
}

// Always returns false, so a method can record the fault and leave in one statement. advance()
// tests failed_ first and keeps returning false.
bool Reader::fail_at(ErrorKind kind, std::size_t offset) {
  failed_ = true;
  error_ = {kind, offset};
  return false;
}

// Nothing of a cut construct is kept: the next window has to begin with its first byte, and it is
// read again from there. If "<row r=" ends a piece, the next one must start at "<row".
bool Reader::starve() {
  pos_ = event_start_;
  starved_ = true;
  return false;
}

// A construct ran into the end of the scanned range: a NUL byte (which is
// what stopped it), the end of a piece that more input follows, or the real
// end of the input.
bool Reader::fail_truncated(ErrorKind kind, const char* start) {
  // The NUL comes first because no further input can mend it; waiting for more would only delay
  // the fault.
  if (end_ != real_end_) return fail(ErrorKind::kNulByte, end_);
  if (partial_) return starve();
  return fail(kind, start);
}

void Reader::pop_scope(std::uint32_t binding_mark, std::uint32_t owned_mark) {
  // Owned texts are only ever added with bindings.
  if (binding_mark == bindings_.size()) return;
  // The marks are the sizes both lists had when the element opened, so cutting back to them
  // removes exactly its own declarations. Bindings go before the strings they view.
  bindings_.resize(binding_mark);
  while (owned_uris_.size() > owned_mark) owned_uris_.pop_back();
}

// Carries out the close left over from the last event. kPopEnd is set only while a frame is open,
// so back() is valid. Anything that reads or changes the stacks for a new construct must call this
// first.
inline __attribute__((always_inline)) void Reader::settle_pending() {
  switch (pending_) {
    case Pending::kNone: break;
    case Pending::kPopEmpty:
      pop_scope(current_binding_mark_, current_owned_mark_);
      break;
    case Pending::kPopEnd: {
      const Frame& f = frames_.back();
      pop_scope(f.binding_mark, f.owned_mark);
      frame_names_.resize(f.name_offset);
      frames_.pop_back();
      break;
    }
  }
  pending_ = Pending::kNone;
}

// Opens an element whose start tag the caller has already scanned, `n` bytes from pos_. The
// frame's marks are the current sizes, so the tag must declare no namespaces. At the depth limit
// it returns false with pos_ unmoved, and advance() then reads the same tag and reports the fault.
bool Reader::skip_start_tag(std::size_t n, std::string_view name) {
  settle_pending();
  if (frames_.size() >= options_.max_depth) return false;
  // The size is taken before the name is appended, which makes it the name's offset: with "a" and
  // "row" open, the frames hold (0, 1) and (1, 3) into "arow".
  frames_.push_back({static_cast<std::uint32_t>(frame_names_.size()), static_cast<std::uint32_t>(name.size()),
                     static_cast<std::uint32_t>(bindings_.size()), static_cast<std::uint32_t>(owned_uris_.size())});
  frame_names_.append(name);
  seen_element_ = true;
  pos_ += n;
  return true;
}

// Closes the innermost element for a caller that scanned the end tag itself. There is no event to
// resolve names for, so the scope is dropped at once, not through pending_. With no open element,
// or another name, it returns false and leaves pos_, so advance() can judge the tag by the
// options.
bool Reader::skip_end_tag(std::size_t n, std::string_view name) {
  settle_pending();
  if (frames_.empty()) return false;
  const Frame& f = frames_.back();
  if (!same_name(name, std::string_view(frame_names_).substr(f.name_offset, f.name_size))) return false;
  pop_scope(f.binding_mark, f.owned_mark);
  frame_names_.resize(f.name_offset);
  frames_.pop_back();
  pos_ += n;
  return true;
}

// Reads one event into current_. On false, starved_ tells "give me more input" from a fault, which
// is in error_.
bool Reader::advance() {
  if (failed_) return false;
  settle_pending();
  // Taken after settling, so it equals the number of live bindings and declared_namespaces() is
  // empty unless a tag lowers the mark or adds bindings.
  current_binding_mark_ = static_cast<std::uint32_t>(bindings_.size());
  attributes_.clear();
  starved_ = false;
  event_start_ = pos_;

  // The order counts: a NUL is a fault whatever follows, a piece with more to come is no end, and
  // only a real end is checked for open elements. pos_ stays put, so further calls give
  // kEndOfInput again.
  if (pos_ >= end_) {
    if (end_ != real_end_) return fail(ErrorKind::kNulByte, end_);
    if (partial_) return starve();
    if (!frames_.empty() && !options_.allow_unclosed_elements) {
      return fail(ErrorKind::kUnclosedElement, end_);
    }
    const std::size_t at = off(end_);
    current_ = Event{EventKind::kEndOfInput, at, at, {}, {}};
    return true;
  }
  if (*pos_ != '<') return read_text();
  if (end_ - pos_ < 2) return fail_truncated(ErrorKind::kUnterminatedTag, pos_);
  switch (pos_[1]) {
    case '/': return read_end_tag();
    case '?': return read_processing_instruction();
    case '!': return read_bang();
    default: return read_start_tag();
  }
}

// Checks character data but hands it over raw, with references and line ends untouched. The text
// is never empty, because advance() has seen a first byte that is not "<".
bool Reader::read_text() {
  const char* const start = pos_;
  const char* p = start;
  for (;;) {
    p = find_any3(p, end_, '<', '&', ']');
    if (p == end_ || *p == '<') break;
    if (*p == '&') {
      Reference ref;
      ErrorKind fault;
      if (!parse_reference(p, end_, ref, fault)) {
        // A faulty reference may only be a cut one: "&am" at the end of a piece can continue with
        // "p;". It is judged once a "<" shows that the whole text is in the window; until then the
        // reader asks for more.
        const char* q = find_char(p, end_, '<');
        if (q == end_ && end_ != real_end_) return fail(ErrorKind::kNulByte, end_);
        if (q == end_ && partial_) return starve();
        return fail(fault, p);
      }
      if (ref.kind == RefKind::kUnknown && !options_.allow_unknown_entities) {
        return fail(ErrorKind::kUndefinedEntity, p);
      }
      p = ref.next;
    } else {  // ']'
      if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') return fail(ErrorKind::kCDataEndInText, p);
      ++p;
    }
  }
  if (p == end_ && end_ != real_end_) return fail(ErrorKind::kNulByte, end_);
  // A text that reaches the end of a piece may go on in the next one: it is
  // delivered whole, never split at a piece boundary.
  if (p == end_ && partial_) return starve();
  pos_ = p;
  const std::string_view text(start, static_cast<std::size_t>(p - start));
  current_ = Event{EventKind::kText, off(start), off(p), {}, text};
    return true;
}

// Reads attributes from pos_, just after the name, and on success leaves pos_ on the ">", "/" or
// "?" that stopped it; the caller checks that byte. Names and values are views of the window, the
// values still escaped.
bool Reader::read_attributes(const char* tag_start, bool declaration) {
  const char* p = pos_;
  auto fault = [&](ErrorKind kind, const char* at) {
    failed_ = true;
    error_ = {kind, off(at)};
    return false;
  };
  // The tag runs past the scanned range (see fail_truncated).
  auto truncated = [&](ErrorKind kind, const char* at) {
    if (end_ != real_end_) return fault(ErrorKind::kNulByte, end_);
    if (partial_) {
      starved_ = true;
      return false;
    }
    return fault(kind, at);
  };
  for (;;) {
    const char* q = skip_spaces(p, end_);
    if (q >= end_) return truncated(ErrorKind::kUnterminatedTag, tag_start);
    const char ch = *q;
    if (ch == '>' || ch == '/' || (declaration && ch == '?')) {
      pos_ = q;
      return true;
    }
    // q == p means no white space came before the name, so in a="1"b="2" the fault lies at b.
    if (q == p || !is_name_start(ch)) return fault(ErrorKind::kMalformedAttribute, q);
    const char* name_end = skip_name(q + 1, end_);
    const char* eq = skip_spaces(name_end, end_);
    if (eq >= end_) return truncated(ErrorKind::kUnterminatedTag, tag_start);
    if (*eq != '=') return fault(ErrorKind::kMalformedAttribute, eq);
    const char* quote = skip_spaces(eq + 1, end_);
    if (quote >= end_) return truncated(ErrorKind::kUnterminatedTag, tag_start);
    if (*quote != '"' && *quote != '\'') return fault(ErrorKind::kMalformedAttribute, quote);
    const char* v = quote + 1;
    const char* close;
    for (;;) {
      // Only the quote that opened the value ends it; the other kind is ordinary content.
      close = find_any3(v, end_, *quote, '<', '&');
      if (close >= end_) return truncated(ErrorKind::kUnterminatedAttributeValue, q);
      if (*close == *quote) break;
      if (*close == '<') return fault(ErrorKind::kLessThanInAttributeValue, close);
      // '&': check the reference within the value.
      const char* value_end = find_char(close, end_, *quote);
      // The closing quote must be in the window before a reference is judged, so one cut off by
      // the end of a piece leads to more input and not to a fault.
      if (value_end >= end_) return truncated(ErrorKind::kUnterminatedAttributeValue, q);
      Reference ref;
      ErrorKind kind;
      // Bounded by the closing quote: in a="&lt" b=";" the first value holds a malformed
      // reference, and the later ";" does not complete it.
      if (!parse_reference(close, value_end, ref, kind)) return fault(kind, close);
      if (ref.kind == RefKind::kUnknown && !options_.allow_unknown_entities) {
        return fault(ErrorKind::kUndefinedEntity, close);
      }
      v = ref.next;
    }
    Attribute a;
    a.qname = std::string_view(q, static_cast<std::size_t>(name_end - q));
    a.raw_value = std::string_view(quote + 1, static_cast<std::size_t>(close - quote - 1));
    a.offset = off(q);
    attributes_.push_back(a);
    p = close + 1;
  }
}

// Flags the second and later attributes of a name and leaves the first unflagged. Up to sixteen
// attributes are compared pairwise, at most 120 comparisons, without using order_.
bool Reader::check_duplicates() {
  const std::size_t n = attributes_.size();
  if (n < 2) return true;
  bool found = false;
  if (n <= 16) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (same_name(attributes_[i].qname, attributes_[j].qname)) {
          attributes_[i].duplicate = true;
          found = true;
          break;
        }
      }
    }
  } else {
    // Many attributes: sort positions by name so the check stays n log n.
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    // Stability keeps equal names in document order, so the later one is flagged. For names b, a,
    // b the order is 1, 0, 2, and position 2 is the duplicate.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return attributes_[a].qname < attributes_[b].qname;
    });
    for (std::size_t k = 1; k < n; ++k) {
      if (attributes_[order_[k]].qname == attributes_[order_[k - 1]].qname) {
        attributes_[order_[k]].duplicate = true;
        found = true;
      }
    }
  }
  if (!found || options_.allow_duplicate_attributes) return true;
  // Walks in document order, so the fault names the earliest duplicate whichever branch found it.
  for (const Attribute& a : attributes_) {
    if (a.duplicate) {
      failed_ = true;
      error_ = {ErrorKind::kDuplicateAttribute, a.offset};
      return false;
    }
  }
  return true;
}

// Reads a start or empty-element tag. advance() has made sure of two bytes, so *p can be read.
// Attributes are checked before any declaration is bound, and the frame is pushed last.
bool Reader::read_start_tag() {
  const char* const start = pos_;
  const char* p = start + 1;
  if (!is_name_start(*p)) return fail(ErrorKind::kInvalidMarkup, start);
  const char* name_end = skip_name(p + 1, end_);
  pos_ = name_end;
  if (!read_attributes(start, false)) return attribute_failure();
  if (!check_duplicates()) return false;
  const char* q = pos_;
  EventKind kind = EventKind::kStartElement;
  if (*q == '/') {
    if (end_ - q < 2) return fail_truncated(ErrorKind::kUnterminatedTag, start);
    if (q[1] != '>') return fail(ErrorKind::kMalformedAttribute, q);
    kind = EventKind::kEmptyElement;
    ++q;
  }
  pos_ = q + 1;
  seen_element_ = true;

  // Namespace declarations open a scope that lasts until the element closes.
  current_binding_mark_ = static_cast<std::uint32_t>(bindings_.size());
  // An empty element gets no frame, so its two marks wait in these members until settle_pending()
  // uses them.
  current_owned_mark_ = static_cast<std::uint32_t>(owned_uris_.size());
  for (const Attribute& a : attributes_) {
    // With duplicates allowed, the first declaration of a prefix is the one that counts.
    if (!a.is_namespace_declaration() || a.duplicate) continue;
    // "xmlns" has five bytes and declares the default namespace, kept under an empty prefix;
    // "xmlns:x" gives "x" from byte 6.
    const std::string_view prefix = a.qname.size() == 5 ? std::string_view() : a.qname.substr(6);
    std::string scratch;
    auto uri = a.value(scratch);
    if (!uri) return fail_at(uri.error().kind, uri.error().offset);
    const std::string_view text = uri->text;
    // A prefixed declaration needs both a prefix and a URI, while a plain xmlns="" passes and is
    // stored empty. "xml" and its namespace are accepted only together, and neither "xmlns" nor
    // its namespace can be declared.
    if ((a.qname.size() > 5 && (prefix.empty() || text.empty())) || prefix == "xmlns" ||
        (prefix == "xml") != (text == kXmlNamespace) || text == kXmlnsNamespace) {
      return fail_at(ErrorKind::kInvalidNamespaceDeclaration, a.offset);
    }
    // Both texts are copied: the prefix views the window, and the URI may view `scratch`, which
    // ends with this pass of the loop. The bindings view the copies, so owned_uris_ must not move
    // its strings as it grows.
    owned_uris_.emplace_back(prefix);
    const std::string_view owned_prefix = owned_uris_.back();
    owned_uris_.emplace_back(text);
    bindings_.push_back({owned_prefix, owned_uris_.back()});
  }

  const std::string_view name(p, static_cast<std::size_t>(name_end - p));
  if (kind == EventKind::kStartElement) {
    // Only elements that stay open count: with a limit of 2, <a><b><c/></b></a> is read.
    if (frames_.size() >= options_.max_depth) return fail(ErrorKind::kTooDeep, start);
    frames_.push_back({static_cast<std::uint32_t>(frame_names_.size()), static_cast<std::uint32_t>(name.size()),
                       current_binding_mark_, current_owned_mark_});
    frame_names_.append(name);
  } else {
    pending_ = Pending::kPopEmpty;
  }
  current_ = Event{kind, off(start), off(pos_), name, {}};
    return true;
}

bool Reader::read_end_tag() {
  const char* const start = pos_;
  const char* p = start + 2;
  if (p >= end_) return fail_truncated(ErrorKind::kUnterminatedTag, start);
  if (!is_name_start(*p)) return fail(ErrorKind::kInvalidName, p);
  const char* name_end = skip_name(p + 1, end_);
  const char* q = skip_spaces(name_end, end_);
  if (q >= end_) return fail_truncated(ErrorKind::kUnterminatedTag, start);
  if (*q != '>') return fail(ErrorKind::kInvalidName, q);
  const std::string_view name(p, static_cast<std::size_t>(name_end - p));
  // When allowed, an end tag without an open element still gives an event, but sets no pending
  // close, as there is no frame to pop.
  if (frames_.empty()) {
    if (!options_.allow_unmatched_end_tags) return fail(ErrorKind::kUnmatchedEndTag, start);
  } else {
    const Frame& f = frames_.back();
    if (options_.check_end_names && !same_name(name, std::string_view(frame_names_).substr(f.name_offset, f.name_size))) {
      return fail(ErrorKind::kMismatchedEndTag, start);
    }
    // Moves the mark back to where the closing element's bindings begin, so declared_namespaces()
    // lists them for the end event too.
    current_binding_mark_ = f.binding_mark;
    pending_ = Pending::kPopEnd;
  }
  pos_ = q + 1;
  current_ = Event{EventKind::kEndElement, off(start), off(pos_), name, {}};
    return true;
}

bool Reader::read_bang() {
  const char* const start = pos_;
  const std::size_t left = static_cast<std::size_t>(end_ - start);
  auto starts = [&](std::string_view s) {
    return left >= s.size() && std::memcmp(start, s.data(), s.size()) == 0;
  };
  // True when the whole rest of the window is the beginning of `s`: "<!-" may still become a
  // comment, so it counts as cut off and not as invalid.
  auto prefix_of_keyword = [&](std::string_view s) {
    return left < s.size() && std::memcmp(start, s.data(), left) == 0;
  };
  if (starts("<!--")) {
    const char* body = start + 4;
    const char* p = body;
    for (;;) {
      p = find_char(p, end_, '-');
      if (end_ - p < 3) return fail_truncated(ErrorKind::kUnterminatedComment, start);
      if (p[1] == '-') {
        if (p[2] == '>') break;
        if (!options_.allow_double_hyphen_in_comments) {
          return fail(ErrorKind::kDoubleHyphenInComment, p);
        }
      }
      // Moves one byte, not two, so an overlapping end is found: with double hyphens allowed,
      // "<!--a--->" has the body "a-".
      ++p;
    }
    pos_ = p + 3;
    current_ = Event{EventKind::kComment, off(start), off(pos_), {},
                 std::string_view(body, static_cast<std::size_t>(p - body))};
    return true;
  }
  if (starts("<![CDATA[")) {
    const char* body = start + 9;
    const char* p = body;
    for (;;) {
      p = find_char(p, end_, ']');
      if (end_ - p < 3) return fail_truncated(ErrorKind::kUnterminatedCData, start);
      if (p[1] == ']' && p[2] == '>') break;
      // One byte at a time here as well: in "]]]>" the first bracket belongs to the content and
      // the other two end the section.
      ++p;
    }
    pos_ = p + 3;
    current_ = Event{EventKind::kCData, off(start), off(pos_), {},
                 std::string_view(body, static_cast<std::size_t>(p - body))};
    return true;
  }
  if (starts("<!DOCTYPE")) return read_doctype(start);
  if (prefix_of_keyword("<!--") || prefix_of_keyword("<![CDATA[") || prefix_of_keyword("<!DOCTYPE")) {
    return fail_truncated(ErrorKind::kUnterminatedTag, start);
  }
  return fail(ErrorKind::kInvalidMarkup, start);
}

bool Reader::read_doctype(const char* start) {
  // seen_element_ is set by read_start_tag() and skip_start_tag() alike, so elements taken by a
  // caller's own scan count too.
  if (seen_element_) return fail(ErrorKind::kMisplacedDoctype, start);
  const char* const body = start + 9;
  const char* p = body;
  if (p >= end_) return fail_truncated(ErrorKind::kUnterminatedDoctype, start);
  if (!is_space(*p)) return fail(ErrorKind::kInvalidMarkup, start);
  // One linear pass: quoted literals, and inside the internal subset also
  // comments and processing instructions, may hold '>' or ']'. Nothing is
  // interpreted, so no declaration can make the reader do more work later.
  bool in_subset = false;
  while (p < end_) {
    const char ch = *p;
    // A literal is skipped whole. In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is passed
    // over, the next ">" lies inside the subset, and only the last one ends the event.
    if (ch == '"' || ch == '\'') {
      p = find_char(p + 1, end_, ch);
      if (p >= end_) break;
      ++p;
    } else if (in_subset && ch == '<' && end_ - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
      const char* q = p + 4;
      for (;;) {
        q = find_char(q, end_, '-');
        if (end_ - q < 3) return fail_truncated(ErrorKind::kUnterminatedDoctype, start);
        if (q[1] == '-' && q[2] == '>') break;
        ++q;
      }
      p = q + 3;
    } else if (in_subset && ch == '<' && end_ - p >= 2 && p[1] == '?') {
      const char* q = p + 2;
      for (;;) {
        q = find_char(q, end_, '?');
        if (end_ - q < 2) return fail_truncated(ErrorKind::kUnterminatedDoctype, start);
        if (q[1] == '>') break;
        ++q;
      }
      p = q + 2;
    } else if (ch == '[' && !in_subset) {
      in_subset = true;
      ++p;
    } else if (ch == ']' && in_subset) {
      in_subset = false;
      ++p;
    } else if (ch == '>' && !in_subset) {
      pos_ = p + 1;
      current_ = Event{EventKind::kDoctype, off(start), off(pos_), {},
                   std::string_view(body, static_cast<std::size_t>(p - body))};
    return true;
    } else {
      ++p;
    }
  }
  return fail_truncated(ErrorKind::kUnterminatedDoctype, start);
}

bool Reader::read_processing_instruction() {
  const char* const start = pos_;
  const char* p = start + 2;
  if (p >= end_) return fail_truncated(ErrorKind::kUnterminatedProcessingInstruction, start);
  if (!is_name_start(*p)) return fail(ErrorKind::kInvalidName, p);
  const char* target_end = skip_name(p + 1, end_);
  const std::string_view target(p, static_cast<std::size_t>(target_end - p));
  // A target that touches the end of the window could go on in the next piece, so it is not
  // compared with "xml" yet.
  if (target_end >= end_) return fail_truncated(ErrorKind::kUnterminatedProcessingInstruction, start);

  if (target == "xml") {
    if (off(start) != doc_start_) return fail(ErrorKind::kMisplacedDeclaration, start);
    pos_ = target_end;
    if (!read_attributes(start, true)) return attribute_failure();
    const char* q = pos_;
    if (end_ - q < 2) return fail_truncated(ErrorKind::kUnterminatedProcessingInstruction, start);
    // read_attributes() also stops at ">" and "/", which do not end a declaration.
    if (q[0] != '?' || q[1] != '>') return fail(ErrorKind::kMalformedAttribute, q);
    if (!check_duplicates()) return false;
    pos_ = q + 2;
    current_ = Event{EventKind::kDeclaration, off(start), off(pos_), target,
                 std::string_view(target_end, static_cast<std::size_t>(q - target_end))};
    return true;
  }

  const char* data = target_end;
  // "<?a?>" has no data; otherwise white space must separate it from the target, and that space is
  // not part of the event's text.
  if (*data != '?') {
    if (!is_space(*data)) return fail(ErrorKind::kInvalidName, data);
    data = skip_spaces(data, end_);
  }
  const char* q = data;
  for (;;) {
    q = find_char(q, end_, '?');
    if (end_ - q < 2) return fail_truncated(ErrorKind::kUnterminatedProcessingInstruction, start);
    if (q[1] == '>') break;
    ++q;
  }
  pos_ = q + 2;
  current_ = Event{EventKind::kProcessingInstruction, off(start), off(pos_), target,
               std::string_view(data, static_cast<std::size_t>(q - data))};
    return true;
}

// Compares the name as written, prefix included, and returns the first match, which is the
// unflagged one where duplicates are allowed.
const Attribute* find_attribute(std::span<const Attribute> attributes, std::string_view qname) {
  for (const Attribute& a : attributes) {
    if (a.qname == qname) return &a;
  }
  return nullptr;
}

const Attribute* Reader::find_attribute(std::string_view qname) const { return xml::find_attribute(attributes_, qname); }

// Searches from the newest binding back, so an inner declaration hides an outer one of the same
// prefix. An unprefixed name without a default gives an empty Namespace, whereas an undeclared
// prefix gives kUnbound.
Namespace Reader::resolve_prefix(std::string_view prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      // xmlns="" undeclares the default namespace.
      if (it->uri.empty()) return {};
      return {NamespaceStatus::kBound, it->uri};
    }
  }
  if (prefix.empty()) return {};
  if (prefix == "xml") return {NamespaceStatus::kBound, kXmlNamespace};
  if (prefix == "xmlns") return {NamespaceStatus::kBound, kXmlnsNamespace};
  return {NamespaceStatus::kUnbound, {}};
}

Namespace Reader::element_namespace(std::string_view qname) const {
  return resolve_prefix(prefix_of(qname));
}

// The default namespace does not apply to attributes, so a name without a prefix returns before
// any lookup.
Namespace Reader::attribute_namespace(std::string_view qname) const {
  const std::string_view prefix = prefix_of(qname);
  if (prefix.empty()) return {};
  return resolve_prefix(prefix);
}

std::span<const NamespaceBinding> Reader::declared_namespaces() const {
  // skip_end_tag() removes bindings without touching the mark, which may then exceed the size; the
  // clamp keeps subspan() within range.
  const std::size_t mark = std::min<std::size_t>(current_binding_mark_, bindings_.size());
  return std::span<const NamespaceBinding>(bindings_).subspan(mark);
}

}  // namespace tabvell::xml
