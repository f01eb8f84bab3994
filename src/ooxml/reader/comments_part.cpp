#include "ooxml/reader/comments_part.h"

#include <array>
#include <optional>
#include <string>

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

  CommentsRead run() {
    while (true) {
      if (!reader_.advance()) return CommentsRead{std::move(out_), reader_.error()};
      const xml::Event& ev = reader_.event();
      switch (ev.kind) {
        case xml::EventKind::kStartElement: start(ev.local_name()); break;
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
  // per tag and text - a part may hold a million notes - and finished as
  // their events would finish them. Anything else - run properties,
  // phonetic text, references the reader keeps, markup it would refuse -
  // stops the scan before that comment, and the events read on from there.
  bool scan_quiet() const {
    return !author_open_ && !comment_open_ && !text_open_ && !run_open_ && !plain_open_ && !run_text_open_ &&
           !rpr_open_;
  }

  // The start tag of the element `local` at p (after white space) when it is
  // plain and not empty: the position after it, its qualified name and its
  // attributes (in scan_attributes_). Null for anything else.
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

  // A "t" element from p: the position after it and its text, or null.
  const char* scan_t(const char* p, const char* end, std::string& text) {
    std::string_view qname, value;
    int count = 0;
    p = scan_start(p, end, "t", qname, count);
    if (!p || !xml::plain::scan_text(p, end, scratch_, value)) return nullptr;
    text.assign(value);
    return scan_end(p, end, qname);
  }

  void scan_comments() {
    for (;;) {
      const std::string_view rest = reader_.unread();
      const char* const start = rest.data();
      const char* const end = start + rest.size();
      std::string_view comment, text_name, run_name;
      int count = 0;
      const char* p = scan_start(start, end, "comment", comment, count);
      if (!p) return;
      std::optional<std::string> ref;
      std::optional<std::uint64_t> author_id;
      for (int i = 0; i < count; ++i) {
        const xml::plain::ScanAttribute& a = scan_attributes_[static_cast<std::size_t>(i)];
        if (a.name == "ref") ref = std::string(a.value);
        else if (a.name == "authorId") author_id = parse_u64_attr(a.value);
      }
      if (!(p = scan_start(p, end, "text", text_name, count))) return;
      bool runs = false;
      if (const char* q = scan_t(p, end, scan_plain_)) {
        p = q;
      } else {
        scan_runs_.clear();
        while (const char* q = scan_start(p, end, "r", run_name, count)) {
          if (!(q = scan_t(q, end, scan_text_)) || !(q = scan_end(q, end, run_name))) return;
          scan_runs_.push_back(core::RichTextRun{scan_text_, std::nullopt});
          p = q;
        }
        if (scan_runs_.empty()) return;
        runs = true;
      }
      if (!(p = scan_end(p, end, text_name)) || !(p = scan_end(p, end, comment))) return;
      reader_.skip(static_cast<std::size_t>(p - start));
      // As the comment's events leave it.
      ref_ = std::move(ref);
      author_id_ = author_id;
      has_runs_ = runs;
      if (runs) {
        runs_ = std::move(scan_runs_);
        scan_runs_.clear();
      } else {
        plain_.swap(scan_plain_);
      }
      finish_comment();
      plain_.clear();
    }
  }

  void start(std::string_view name) {
    if (name == "author") {
      author_.clear();
      author_open_ = true;
    } else if (name == "comment") {
      ref_.reset();
      author_id_.reset();
      plain_.clear();
      runs_.clear();
      for (const xml::Attribute& attr : reader_.attributes()) {
        if (attr.duplicate) continue;
        const std::string_view local = attr.local_name();
        if (local != "ref" && local != "authorId") continue;
        auto value = attr.value(scratch_);
        const bool readable = value && !value->unknown_entity;
        if (local == "ref") {
          ref_ = readable ? std::optional<std::string>(std::string(value->text)) : std::nullopt;
        } else {
          author_id_ = readable ? parse_u64_attr(value->text) : std::nullopt;
        }
      }
      comment_open_ = true;
      has_runs_ = false;
    } else if (name == "text" && comment_open_) {
      text_open_ = true;
    } else if (name == "r" && text_open_) {
      run_text_.clear();
      font_.reset();
      has_runs_ = run_open_ = true;
    } else if (name == "t" && run_open_) {
      run_text_open_ = true;
    } else if (name == "t" && text_open_ && !run_open_) {
      plain_open_ = true;
    } else if (name == "rPr" && run_open_) {
      font_.emplace();
      rpr_open_ = true;
    } else if (rpr_open_) {
      read_run_font_property(name, reader_, font_, scratch_);
    }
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
    if (author_open_) {
      author_ += value->text;
    } else if (run_text_open_) {
      run_text_ += value->text;
    } else if (plain_open_) {
      plain_ += value->text;
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      if (run_text_open_) {
        run_text_open_ = false;
      } else {
        plain_open_ = false;
      }
    } else if (name == "r") {
      if (!run_open_) return;
      runs_.push_back(core::RichTextRun{std::move(run_text_), finish_run_font(font_)});
      run_text_.clear();
      run_open_ = false;
    } else if (name == "rPr") {
      rpr_open_ = false;
    } else if (name == "text") {
      text_open_ = false;
    } else if (name == "author") {
      authors_.emplace_back(decode_xstring_escapes(trim_white_space(author_)));
      author_open_ = false;
    } else if (name == "comment") {
      finish_comment();
      plain_.clear();
      comment_open_ = false;
    }
  }

  void finish_comment() {
    if (!ref_) return;
    auto address = core::parse_cell_address(*ref_);
    if (!address) {
      log(LogLevel::kWarn, log_target_, "Skipping comment at '" + *ref_ + "': " + address.error().display());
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
  // The fast path's tag attributes and texts, reused from comment to comment.
  std::array<xml::plain::ScanAttribute, xml::plain::kMaxAttributes> scan_attributes_;
  std::string scan_plain_, scan_text_;
  std::vector<core::RichTextRun> scan_runs_;
};

}  // namespace

CommentsRead read_comments_part(std::string_view part, std::string_view log_target) {
  return CommentsReader(part, log_target).run();
}

}  // namespace tabvell::ooxml
