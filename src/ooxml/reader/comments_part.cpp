#include "ooxml/reader/comments_part.h"

#include <optional>
#include <string>

#include "base/log.h"
#include "base/unicode.h"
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
    }
  }

 private:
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
      authors_.emplace_back(trim_white_space(author_));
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
};

}  // namespace

CommentsRead read_comments_part(std::string_view part, std::string_view log_target) {
  return CommentsReader(part, log_target).run();
}

}  // namespace tabvell::ooxml
