#include "ooxml/reader/comments_part.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/unicode.h"
#include "base/xml/plain_scan.h"
#include "core/address.h"
#include "ooxml/attribute_values.h"
#include "ooxml/reader/run_font.h"

namespace tabvell::ooxml {
namespace {

class CommentsReader {
 public:
  CommentsReader(std::string_view part, std::string_view log_target)
      : reader_(part, part_reader_options()), log_target_(log_target) {}

  std::vector<std::string> take_dropped_refs() { return std::move(dropped_refs_); }

  CommentsRead run() {
    while (true) {
      if (!reader_.advance()) return CommentsRead{std::move(out_), reader_.error()};
      const xml::Event& ev = reader_.event();
      switch (ev.kind) {
        case xml::EventKind::kStartElement: start(ev.local_name(), reader_.attributes()); break;
        case xml::EventKind::kEmptyElement: empty(ev.local_name()); break;
        case xml::EventKind::kEndElement: end(ev.local_name()); break;
        case xml::EventKind::kText: text(ev.content); break;
        case xml::EventKind::kEndOfInput: return CommentsRead{std::move(out_), std::nullopt};
        default: break;
      }
      if (scan_quiet()) scan_comments();
    }
  }

 private:
  // The fast path: comments of the plain forms
  //   <comment ref="B2" authorId="0"><text><t>text</t></text></comment>
  //   <comment ref="B2" authorId="0"><text><r><t>text</t></r>...</text></comment>
  // (runs without properties, white space between the tags, any plain
  // attributes) read straight from the reader's input instead of one event
  // per tag and text - a part may hold a million notes - each tag handed to
  // the handler its event would reach (open_comment, open_text, ...) as it
  // is scanned, with nothing buffered. Anything else - run properties,
  // phonetic text, references the reader keeps, markup it would refuse -
  // stops the scan before that comment: the handlers' state goes back to
  // closed (nothing is kept before the comment's end) and the events read
  // the comment again from its start.
  bool scan_quiet() const {
    return !author_open_ && !comment_open_ && !text_open_ && !run_open_ && !plain_open_ && !run_text_open_ &&
           !rpr_open_;
  }

  // The start tag of the element `local` at p (after white space) when it is
  // plain and not empty: the position after it, with its qualified name and
  // its attributes (scan_attributes_, `count` of them). Null for anything
  // else.
  const char* scan_start(const char* p, const char* end, std::string_view local, std::string_view& qname,
                         int& count) {
    p = xml::plain::skip_blanks(p, end);
    if (end - p < 2 || *p != '<') return nullptr;
    const char* name_local = nullptr;
    const char* const name_end = xml::plain::scan_name(p + 1, end, name_local);
    if (!name_end || std::string_view(name_local, static_cast<std::size_t>(name_end - name_local)) != local) {
      return nullptr;
    }
    bool empty = false;
    const char* const after = xml::plain::scan_tag_rest(name_end, end, scan_attributes_.data(), count, empty);
    if (!after || empty) return nullptr;
    qname = std::string_view(p + 1, static_cast<std::size_t>(name_end - p - 1));
    return after;
  }

  // The end tag of `qname` at p (after white space): the position after it,
  // or null.
  static const char* scan_end(const char* p, const char* end, std::string_view qname) {
    p = xml::plain::skip_blanks(p, end);
    if (static_cast<std::size_t>(end - p) < qname.size() + 3 || p[0] != '<' || p[1] != '/' ||
        qname != std::string_view(p + 2, qname.size()) || p[qname.size() + 2] != '>') {
      return nullptr;
    }
    return p + qname.size() + 3;
  }

  // A "t" element from p, its text taken: the position after it, or null.
  const char* scan_t(const char* p, const char* end) {
    std::string_view qname, value;
    int count = 0;
    p = scan_start(p, end, "t", qname, count);
    if (!p || !xml::plain::scan_text(p, end, scratch_, value)) return nullptr;
    open_t();
    take_text(value);  // free of escapes: scan_text unescapes as the events do
    if (!(p = scan_end(p, end, qname))) return nullptr;
    close_t();
    return p;
  }

  // One comment in plain markup at p, up to the end tag of its text: the
  // position of its own end tag (whose name is in `comment`), or null.
  const char* scan_comment(const char* p, const char* end, std::string_view& comment) {
    std::string_view text_name, run_name;
    int count = 0;
    if (!(p = scan_start(p, end, "comment", comment, count))) return nullptr;
    open_comment();
    for (int i = 0; i < count; ++i) {
      const xml::plain::ScanAttribute& a = scan_attributes_[static_cast<std::size_t>(i)];
      take_comment_attribute(a.name, a.value);  // plain values hold no escapes
    }
    if (!(p = scan_start(p, end, "text", text_name, count))) return nullptr;
    open_text();
    if (const char* q = scan_t(p, end)) {
      p = q;
    } else {
      if (plain_open_) return nullptr;  // a "t" whose start was taken and whose rest was not
      bool runs = false;
      while (const char* q = scan_start(p, end, "r", run_name, count)) {
        open_run();
        if (!(q = scan_t(q, end)) || !(q = scan_end(q, end, run_name))) return nullptr;
        close_run();
        p = q;
        runs = true;
      }
      if (!runs) return nullptr;
    }
    if (!(p = scan_end(p, end, text_name))) return nullptr;
    text_open_ = false;
    return p;
  }

  void scan_comments() {
    for (;;) {
      const std::string_view rest = reader_.unread();
      const char* const first = rest.data();
      const char* const end = first + rest.size();
      std::string_view comment;
      const char* p = scan_comment(first, end, comment);
      if (!p || !(p = scan_end(p, end, comment))) {
        // Back to the state before the comment; its events take it again.
        comment_open_ = text_open_ = run_open_ = plain_open_ = run_text_open_ = false;
        return;
      }
      reader_.skip(static_cast<std::size_t>(p - first));
      close_comment();
    }
  }

  void start(std::string_view name, std::span<const xml::Attribute> attributes) {
    if (name == "author") {
      author_.clear();
      author_open_ = true;
    } else if (name == "comment") {
      open_comment();
      for (const xml::Attribute& attr : attributes) {
        if (attr.duplicate) continue;
        const std::string_view local = attr.local_name();
        if (local != "ref" && local != "authorId") continue;
        auto value = attr.value(scratch_);
        take_comment_attribute(local, value && !value->unknown_entity ? std::optional<std::string_view>(value->text)
                                                                       : std::nullopt);
      }
    } else if (name == "text" && comment_open_) {
      open_text();
    } else if (name == "r" && text_open_) {
      open_run();
    } else if (name == "t" && (run_open_ || text_open_)) {
      open_t();
    } else if (name == "rPr" && run_open_) {
      font_.emplace();
      rpr_open_ = true;
    } else if (rpr_open_) {
      // Run properties come by events alone (the fast path stops at them).
      read_run_font_property(name, reader_, font_, scratch_);
    }
  }

  // The handlers of the comment's elements, which the events and the fast
  // path both reach.
  void open_comment() {
    ref_.reset();
    author_id_.reset();
    plain_.clear();
    runs_.clear();
    comment_open_ = true;
    has_runs_ = false;
  }

  // A comment's attribute by its local name; `value` free of escapes, or
  // none when it could not be read.
  void take_comment_attribute(std::string_view local, std::optional<std::string_view> value) {
    if (local == "ref") {
      if (value) {
        ref_.emplace(*value);
      } else {
        ref_.reset();
      }
    } else if (local == "authorId") {
      author_id_ = value ? parse_u64_attr(*value) : std::nullopt;
    }
  }

  void open_text() { text_open_ = true; }

  void open_run() {
    run_text_.clear();
    font_.reset();
    has_runs_ = run_open_ = true;
  }

  void open_t() {
    if (run_open_) {
      run_text_open_ = true;
    } else {
      plain_open_ = true;
    }
  }

  void close_t() {
    if (run_text_open_) {
      run_text_open_ = false;
    } else {
      plain_open_ = false;
    }
  }

  void close_run() {
    runs_.push_back(core::RichTextRun{std::move(run_text_), finish_run_font(font_)});
    run_text_.clear();
    run_open_ = false;
  }

  void close_comment() {
    finish_comment();
    plain_.clear();
    comment_open_ = false;
  }

  void empty(std::string_view name) {
    if (rpr_open_) {
      read_run_font_property(name, reader_, font_, scratch_);
    } else if (name == "author") {
      authors_.emplace_back();
    }
  }

  void text(std::string_view raw) {
    auto value = xml::unescape_text(raw, scratch_);
    if (!value || value->unknown_entity) return;
    take_text(value->text);
  }

  // A text free of escapes.
  void take_text(std::string_view value) {
    if (author_open_) {
      author_ += value;
    } else if (run_text_open_) {
      run_text_ += value;
    } else if (plain_open_) {
      plain_ += value;
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      close_t();
    } else if (name == "r") {
      if (run_open_) close_run();
    } else if (name == "rPr") {
      rpr_open_ = false;
    } else if (name == "text") {
      text_open_ = false;
    } else if (name == "author") {
      authors_.emplace_back(decode_xstring_escapes(trim_white_space(author_)));
      author_open_ = false;
    } else if (name == "comment") {
      close_comment();
    }
  }

  void finish_comment() {
    if (!ref_) return;
    auto address = core::parse_cell_address(*ref_);
    if (!address) {
      log(LogLevel::kWarn, log_target_, "Skipping comment at '" + *ref_ + "': " + address.error().display());
      dropped_refs_.push_back(*ref_);
      return;
    }
    core::CommentEntry entry;
    entry.row = address->row;
    entry.col = address->col;
    if (author_id_ && *author_id_ < authors_.size()) entry.comment.author = authors_[*author_id_];
    if (has_runs_) {
      for (core::RichTextRun& run : runs_) decode_xstring_escapes_in_place(run.text);
      entry.comment.text.runs = std::move(runs_);
    } else {
      decode_xstring_escapes_in_place(plain_);
      if (!plain_.empty()) entry.comment.text.runs.push_back(core::RichTextRun{std::move(plain_), std::nullopt});
    }
    runs_.clear();
    out_.push_back(std::move(entry));
  }

  xml::Reader reader_;
  std::string_view log_target_;
  std::string scratch_;
  std::vector<core::CommentEntry> out_;
  std::vector<std::string> dropped_refs_;
  std::vector<std::string> authors_;
  std::string author_;
  std::optional<std::string> ref_;
  std::optional<std::uint64_t> author_id_;
  std::string plain_;
  std::vector<core::RichTextRun> runs_;
  std::string run_text_;
  std::optional<core::RunFont> font_;
  bool author_open_ = false, comment_open_ = false, text_open_ = false, has_runs_ = false, run_open_ = false,
       plain_open_ = false, run_text_open_ = false, rpr_open_ = false;
  // The fast path's tag attributes, reused from tag to tag.
  std::array<xml::plain::ScanAttribute, xml::plain::kMaxAttributes> scan_attributes_;
};

}  // namespace

CommentsRead read_comments_part(std::string_view part, std::string_view log_target) {
  CommentsReader reader(part, log_target);
  CommentsRead read = reader.run();
  read.dropped_refs = reader.take_dropped_refs();
  return read;
}

std::vector<std::string> comments_not_read(const CommentsRead& read, std::string_view path) {
  std::vector<std::string> out;
  const std::string part(path);
  for (const std::string& ref : read.dropped_refs) {
    out.push_back("the note at '" + ref + "' in the comments part " + part + " names no cell and is not saved");
  }
  if (read.fault) {
    out.push_back("the comments part " + part + " does not parse past its damage; the notes after it are not saved");
  }
  return out;
}

}  // namespace tabvell::ooxml
