// tabvell::xml::Reader: a zero-copy XML pull reader over a UTF-8 document held
// in memory. Each call to next() yields one event (declaration, start tag,
// empty-element tag, end tag, text, CDATA, comment, processing instruction,
// document type, end of input) with its exact byte span in the input. Names,
// attribute values and text are string_views into the input; unescaping is
// done on demand by the caller. Namespace prefixes are resolved against a
// scope stack the caller can consult.
//
// What it deliberately does not do: expand entities other than the five
// predefined ones and character references, read external entities or process
// a DTD (a DOCTYPE, internal subset included, is passed over as one event),
// validate UTF-8 or reject control characters other than NUL (callers decode
// text themselves), check that a document has exactly one root element
// (fragments with several top-level elements and text outside the root are
// delivered as they stand), or treat an undeclared prefix or two attributes
// with the same expanded name as errors (the caller sees kUnbound / the
// names). Non-ASCII bytes are accepted in names without checking them
// against the Unicode name tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tabvell::xml {

enum class EventKind : std::uint8_t {
  kDeclaration,            // <?xml ...?> at the start of the document
  kStartElement,           // <name ...>
  kEmptyElement,           // <name .../> (no end event follows)
  kEndElement,             // </name>
  kText,                   // character data between markup, still escaped
  kCData,                  // <![CDATA[...]]>
  kComment,                // <!--...-->
  kProcessingInstruction,  // <?target data?>
  kDoctype,                // <!DOCTYPE ...>, internal subset included
  kEndOfInput,
};

enum class ErrorKind : std::uint8_t {
  kNulByte,                      // a NUL byte anywhere in the document
  kUnsupportedEncoding,          // a UTF-16 or UTF-32 byte order mark
  kInvalidMarkup,                // "<" not followed by a name, "/", "?" or "!"
  kInvalidName,                  // a malformed element, attribute or target name
  kUnterminatedTag,              // a start, empty or end tag cut off
  kMalformedAttribute,           // missing "=", quote or separating space
  kUnterminatedAttributeValue,   // the closing quote never comes
  kLessThanInAttributeValue,     // a literal "<" inside an attribute value
  kDuplicateAttribute,           // the same qualified name twice in one tag
  kMismatchedEndTag,             // </b> closing <a>
  kUnmatchedEndTag,              // an end tag with no element open
  kUnclosedElement,              // the input ends with elements still open
  kTooDeep,                      // more open elements than Options::max_depth
  kUnterminatedComment,
  kDoubleHyphenInComment,        // "--" inside a comment
  kUnterminatedCData,
  kUnterminatedProcessingInstruction,
  kMisplacedDeclaration,         // <?xml ...?> anywhere but at the start
  kUnterminatedDoctype,
  kMisplacedDoctype,             // a DOCTYPE after the first element
  kMalformedReference,           // "&" not followed by name ";" or "#" digits ";"
  kInvalidCharacterReference,    // a reference to a code point XML does not allow
  kUndefinedEntity,              // a named entity other than the five predefined
  kCDataEndInText,               // "]]>" in character data
  kInvalidNamespaceDeclaration,  // xmlns:p="" or a redefinition of xml/xmlns
  kInputFailure,                 // the source of a streamed document failed
};

// A well-formedness fault: what and where (byte offset in the input, or in the
// text handed to an unescape function).
struct Error {
  ErrorKind kind;
  std::size_t offset;

  // "XML error at offset N: <description>".
  std::string message() const;
};

// The fixed description of an error kind, e.g. "mismatched end tag".
std::string_view describe(ErrorKind kind);

struct Options {
  // Element depth at which the reader stops with kTooDeep. Nesting is tracked
  // on the heap, never by recursion, so any limit is safe; this one bounds
  // memory.
  std::size_t max_depth = 100000;
  // Compare each end tag's name with the element it closes. When off, an end
  // tag closes the innermost open element whatever its name (legacy VML).
  bool check_end_names = true;
  // Deliver an end tag that closes nothing as an end event instead of failing.
  bool allow_unmatched_end_tags = false;
  // Accept the input ending while elements are still open; kEndOfInput comes
  // with depth() > 0.
  bool allow_unclosed_elements = false;
  // Accept a repeated attribute name in one tag; later occurrences are marked
  // Attribute::duplicate so that callers can let the first one count.
  bool allow_duplicate_attributes = false;
  // Accept a syntactically valid reference to an entity other than the five
  // predefined ones; unescaping keeps it literally and reports it.
  bool allow_unknown_entities = false;
  // Accept "--" inside comments.
  bool allow_double_hyphen_in_comments = false;

  // The settings the tolerant legacy readers use: everything above relaxed
  // except for the faults that make the byte stream unreadable.
  static Options lenient() {
    Options o;
    o.check_end_names = false;
    o.allow_unmatched_end_tags = true;
    o.allow_unclosed_elements = true;
    o.allow_duplicate_attributes = true;
    o.allow_unknown_entities = true;
    o.allow_double_hyphen_in_comments = true;
    return o;
  }
};

// Splits a qualified name at its first ":" (no ":" means no prefix).
std::string_view prefix_of(std::string_view qname);
inline std::string_view local_name_of(std::string_view qname) {
  // Names are short: a plain loop beats a library search here.
  for (std::size_t i = 0; i < qname.size(); ++i) {
    if (qname[i] == ':') return qname.substr(i + 1);
  }
  return qname;
}

// Result of unescaping: `text` is either the input itself (nothing needed
// replacing) or a view of the caller's scratch string.
struct Unescaped {
  std::string_view text;
  // A reference to an entity other than the five predefined ones was kept
  // literally ("&name;") in `text`.
  bool unknown_entity = false;
};

// Character data: resolves &lt; &gt; &amp; &apos; &quot; and decimal/hex
// character references, and turns CR LF and lone CR into LF as XML requires.
// Malformed or out-of-range references fail; error offsets are relative to
// `raw` plus `base_offset`.
Result<Unescaped, Error> unescape_text(std::string_view raw, std::string& scratch,
                                       std::size_t base_offset = 0);
// Attribute values: as unescape_text, and literal tab, LF, CR and CR LF each
// become one space (characters written as references are kept).
Result<Unescaped, Error> unescape_attribute(std::string_view raw, std::string& scratch,
                                            std::size_t base_offset = 0);
// CDATA content: line ends only.
std::string_view normalize_line_ends(std::string_view raw, std::string& scratch);

struct Attribute {
  std::string_view qname;      // as written, e.g. "r:id"
  std::string_view raw_value;  // between the quotes, still escaped
  std::size_t offset = 0;      // of the name in the input
  // Set (only with Options::allow_duplicate_attributes) when an earlier
  // attribute of the same tag has the same qualified name.
  bool duplicate = false;

  std::string_view prefix() const { return prefix_of(qname); }
  std::string_view local_name() const { return local_name_of(qname); }
  // "xmlns" or "xmlns:p".
  bool is_namespace_declaration() const {
    return qname.size() >= 5 && qname[0] == 'x' && qname.substr(0, 5) == "xmlns" &&
           (qname.size() == 5 || qname[5] == ':');
  }
  Result<Unescaped, Error> value(std::string& scratch) const {
    return unescape_attribute(raw_value, scratch,
                              offset + static_cast<std::size_t>(raw_value.data() - qname.data()));
  }
};

// The first attribute with this qualified name, or nullptr.
const Attribute* find_attribute(std::span<const Attribute> attributes, std::string_view qname);

struct Event {
  EventKind kind = EventKind::kEndOfInput;
  std::size_t begin = 0;  // byte span [begin, end) of the whole event
  std::size_t end = 0;
  // Elements: the qualified name. Processing instructions: the target.
  std::string_view name;
  // Text: the raw text. CDATA: between "<![CDATA[" and "]]>". Comment:
  // between "<!--" and "-->". Processing instruction: the data after the
  // target and its following white space. Declaration: between "<?xml" and
  // "?>". Doctype: between "<!DOCTYPE" and the final ">".
  std::string_view content;

  std::string_view prefix() const { return prefix_of(name); }
  std::string_view local_name() const { return local_name_of(name); }
};

// Outcome of resolving a prefix against the declarations in scope.
enum class NamespaceStatus : std::uint8_t { kNone, kBound, kUnbound };
struct Namespace {
  NamespaceStatus status = NamespaceStatus::kNone;
  std::string_view uri;  // set when kBound
};

// One xmlns declaration in scope; an empty prefix is the default namespace.
struct NamespaceBinding {
  std::string_view prefix;
  std::string_view uri;  // unescaped
};

class Reader {
 public:
  // A reader over a whole document. With `more_input`, `input` is only the
  // first piece of it (at least its first three bytes, unless the document
  // is shorter): an event that runs into the end of the piece is not an
  // error but makes next() fail with starved() set, and refill() goes on.
  explicit Reader(std::string_view input, Options options = {}, bool more_input = false);

  // The next event, or the first well-formedness fault. After an error or
  // kEndOfInput every further call returns the same outcome again.
  Result<Event, Error> next();
  // The same without copying the event: true with event() holding it, or
  // false with error() holding the fault (or starved() set).
  bool advance();
  const Event& event() const { return current_; }
  const Error& error() const { return error_; }
  bool failed() const { return failed_; }

  // The input (for a document read in pieces: the current piece).
  std::string_view input() const { return input_; }
  // Byte offset in the document just after the last event.
  std::size_t offset() const { return base_ + static_cast<std::size_t>(pos_ - begin_); }

  // Input in pieces: true after a next() that failed only because the
  // current piece ended inside an event. Nothing of that event was taken;
  // refill() hands over the document from offset() on (the unread rest of
  // the piece and what follows it) and the event is read again. `final`
  // says the document ends with this piece. Views given out before stay
  // valid only while the old piece does.
  bool starved() const { return starved_; }
  void refill(std::string_view input, bool final);
  // Elements open now. For a start tag this includes the new element; for an
  // end tag it still includes the element being closed.
  std::size_t depth() const { return frames_.size(); }

  // A caller that reads the commonest markup of a document itself (a sheet's
  // cells) takes it from here: the unread bytes of the current piece, up to
  // the first NUL byte, after a successful next(). It hands back what it has
  // read with skip(): whole elements, each closed within those bytes, with
  // no namespace declarations, and text between them, all well-formed. The
  // reader then goes on after them as if it had delivered their events.
  std::string_view unread() const { return {pos_, static_cast<std::size_t>(end_ - pos_)}; }
  void skip(std::size_t n) { pos_ += n; }
  // The caller took the `n` bytes of the document that follow the current
  // piece (having passed over the whole piece) straight from where the
  // document comes from: the piece is dropped, and the next one (refill)
  // starts after those bytes.
  void pass_over_following(std::size_t n) {
    base_ = offset() + n;
    set_input(std::string_view());
  }
  // The same for a start tag of `n` bytes the caller read (no namespace
  // declarations among its attributes): the element opens as if delivered.
  // False, with nothing done, when that would pass Options::max_depth.
  bool skip_start_tag(std::size_t n, std::string_view name);
  // And for an end tag of `n` bytes: false, with nothing done, unless it
  // closes the innermost open element and that element is `name`.
  bool skip_end_tag(std::size_t n, std::string_view name);

  // The attributes of the current start or empty-element tag (or the
  // pseudo-attributes of the declaration), in document order, xmlns
  // declarations included. Valid until the next call to next().
  std::span<const Attribute> attributes() const { return attributes_; }
  // The first attribute with this qualified name, or nullptr.
  const Attribute* find_attribute(std::string_view qname) const;

  // Namespace scope of the current event (for an end tag: the scope of the
  // element it closes).
  Namespace resolve_prefix(std::string_view prefix) const;
  // The namespace of an element name: unprefixed names take the default
  // namespace.
  Namespace element_namespace(std::string_view qname) const;
  // The namespace of an attribute name: unprefixed attributes have none.
  Namespace attribute_namespace(std::string_view qname) const;
  // Every declaration in scope, outermost first (later ones shadow earlier).
  std::span<const NamespaceBinding> namespace_bindings() const { return bindings_; }
  // The declarations made on the current element.
  std::span<const NamespaceBinding> declared_namespaces() const;

 private:
  // Element names and namespace bindings are copied out of the input, so
  // that a document read in pieces can drop the pieces it has passed.
  struct Frame {
    std::uint32_t name_offset;  // in frame_names_
    std::uint32_t name_size;
    std::uint32_t binding_mark;  // bindings_ size before this element
    std::uint32_t owned_mark;    // owned_uris_ size before this element
  };

  bool fail(ErrorKind kind, const char* at);
  bool fail_at(ErrorKind kind, std::size_t offset);
  bool fail_truncated(ErrorKind kind, const char* start);
  // The event ran into the end of a piece that more input follows: undo it.
  bool starve();
  bool attribute_failure() { return starved_ ? starve() : false; }
  std::size_t off(const char* p) const { return base_ + static_cast<std::size_t>(p - begin_); }
  void set_input(std::string_view input);
  bool read_text();
  bool read_start_tag();
  bool read_end_tag();
  bool read_bang();
  bool read_processing_instruction();
  bool read_doctype(const char* start);
  // Parses attributes from pos_ up to ">" or "/>"; leaves pos_ on that
  // character. Returns false with error_ set on a fault.
  bool read_attributes(const char* tag_start, bool declaration);
  bool check_duplicates();
  void pop_scope(std::uint32_t binding_mark, std::uint32_t owned_mark);
  // Closes the scope of the last event's element when its end is due.
  void settle_pending();

  std::string_view input_;
  Options options_;
  Event current_;
  const char* begin_;
  const char* pos_;
  const char* end_;       // first NUL byte, or the end of the input
  const char* real_end_;  // the end of the input
  std::vector<Attribute> attributes_;
  std::vector<Frame> frames_;
  std::string frame_names_;
  std::vector<NamespaceBinding> bindings_;
  std::deque<std::string> owned_uris_;  // the prefixes and URIs of bindings_
  std::vector<std::uint32_t> order_;    // scratch for the duplicate check
  std::size_t base_ = 0;                 // document offset of begin_
  std::size_t doc_start_ = 0;            // document offset after a byte order mark
  const char* event_start_ = nullptr;    // where the event being read began
  bool partial_ = false;                 // more input follows the current piece
  bool starved_ = false;
  std::uint32_t current_binding_mark_ = 0;  // bindings_ size before this element
  std::uint32_t current_owned_mark_ = 0;
  enum class Pending : std::uint8_t { kNone, kPopEmpty, kPopEnd } pending_ = Pending::kNone;
  bool seen_element_ = false;
  Error error_{ErrorKind::kNulByte, 0};
  bool failed_ = false;
};

}  // namespace tabvell::xml
