/*
 * Turns the part's XML events into a table whose positions follow the order in which items close.
 * Flags record which element is open, so text() knows whether characters belong to the item or to
 * a run, and finish_item() makes one entry of what was gathered. Plain texts pass through the
 * interner, which finds earlier entries by their position in the same table; rich entries bypass
 * it. Text that fails to unescape costs a warning, while a reader fault ends the read without a
 * table.
 */
#include "xlsx/parts/shared_strings.h"

#include <functional>
#include <string>

#include "base/log.h"
#include "xlsx/parts/attribute_values.h"
#include "xlsx/parts/run_font.h"

namespace tabvell::xlsx {
namespace {

constexpr std::string_view kLogTarget = "tabvell_xlsx::reader::shared_strings";

// Finds the plain entry of equal text already in the table, so that equal
// texts share one SharedText block. Open addressing over entry positions,
// kept at most half full.
class TextInterner {
 public:
  // Returns the block of an earlier equal text, or makes a new one and records new_index as its
  // place. The caller must append the entry at exactly that position before the next call, since
  // later lookups read it there. A repeat adds no slot: if a text stands at 0 and returns as entry
  // 5, it gets entry 0's block.
  core::SharedText intern(std::string_view text, const std::vector<SharedStringEntry>& entries,
                          std::uint32_t new_index) {
    // The first call makes 1024 slots; with 512 texts stored, 513 * 2 = 1026 exceeds that and the
    // table doubles. Free slots are what ends the probe loop, and the mask needs a power-of-two
    // size.
    if ((count_ + 1) * 2 > slots_.size()) grow(entries);
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.index_plus_one == 0) {
        s = Slot{tag, new_index + 1};
        ++count_;
        return core::shared_text_from_bytes(text);
      }
      // Different texts can have the same tag, so a match still needs the full comparison.
      if (s.tag == tag) {
        const core::SharedText& existing = entries[s.index_plus_one - 1].text();
        if (existing.view() == text) return existing;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;             // high half of the hash
    std::uint32_t index_plus_one = 0;  // 0: empty
  };

  void grow(const std::vector<SharedStringEntry>& entries) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (s.index_plus_one == 0) continue;
      // A slot keeps just the high half of the hash, but its place depends on the low bits, so the
      // hash is computed again. Stored texts are distinct, so any free slot will do.
      const std::uint64_t h = std::hash<std::string_view>{}(entries[s.index_plus_one - 1].text().view());
      std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
      while (slots_[i].index_plus_one != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The name of the first entity reference in `raw` that is not one of the
// five predefined ones, for the warning text.
std::string undefined_entity_text(std::string_view raw) {
  // In "a &lt; b &foo; c" the first reference is passed over and "&foo;" is reported; numeric
  // references such as "&#65;" are passed over too.
  for (std::size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', i + 1)) {
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) break;
    const std::string_view ref = raw.substr(i, semi - i + 1);
    if (ref.size() > 2 && ref[1] != '#' && ref != "&lt;" && ref != "&gt;" && ref != "&amp;" &&
        ref != "&apos;" && ref != "&quot;") {
      return std::string(xml::describe(xml::ErrorKind::kUndefinedEntity)) + " " + std::string(ref);
    }
  }
  return std::string(xml::describe(xml::ErrorKind::kUndefinedEntity));
}

class SharedStringsReader {
 public:
  explicit SharedStringsReader(std::string_view part) : reader_(part, part_reader_options()) {}

  Result<SharedStringTable, XlsxError> run() {
    for (;;) {
      auto next = reader_.next();
      if (!next) return Err(XlsxError::Xml(next.error()));
      const xml::Event& e = *next;
      switch (e.kind) {
        case xml::EventKind::kStartElement: start(e.local_name()); break;
        case xml::EventKind::kEmptyElement:
          // Both steps run for an empty element, so an empty si still adds an entry and later
          // positions hold.
          start(e.local_name());
          end(e.local_name());
          break;
        case xml::EventKind::kEndElement: end(e.local_name()); break;
        case xml::EventKind::kText: text(e.content, false); break;
        case xml::EventKind::kCData: text(e.content, true); break;
        case xml::EventKind::kEndOfInput: return std::move(table_);
        default: break;
      }
    }
  }

 private:
  void start(std::string_view name) {
    // Tested before the flag is set below, so rPr itself is not read as a property.
    if (rpr_open_) read_run_font_property(name, reader_, run_font_, scratch_);
    if (name == "si") {
      item_text_.clear();
      runs_.clear();
      item_open_ = true;
      item_has_runs_ = false;
    } else if (name == "t") {
      if (phonetic_depth_ > 0) return;
      if (run_open_) {
        run_text_open_ = true;
      } else if (item_open_) {
        item_text_open_ = true;
      }
    } else if (name == "r") {
      if (!item_open_) return;
      run_text_.clear();
      run_font_.reset();
      item_has_runs_ = true;
      run_open_ = true;
    } else if (name == "rPr") {
      if (!run_open_) return;
      run_font_.emplace();
      rpr_open_ = true;
    } else if (name == "rPh") {
      // A phonetic run: its `t` is a reading guide, not part of the text.
      ++phonetic_depth_;
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      if (run_text_open_) {
        run_text_open_ = false;
      } else {
        item_text_open_ = false;
      }
    } else if (name == "r") {
      if (!run_open_) return;
      runs_.push_back(core::RichTextRun{std::move(run_text_), finish_run_font(run_font_)});
      run_text_.clear();
      run_open_ = false;
    } else if (name == "rPr") {
      rpr_open_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si") {
      finish_item();
    }
  }

  void text(std::string_view raw, bool cdata) {
    if (phonetic_depth_ > 0) return;
    std::string* target;
    bool in_run;
    if (item_text_open_) {
      target = &item_text_;
      in_run = false;
    } else if (run_text_open_) {
      target = &run_text_;
      in_run = true;
    } else {
      return;
    }
    if (cdata) {
      target->append(xml::normalize_line_ends(raw, scratch_));
      return;
    }
    auto unescaped = xml::unescape_text(raw, scratch_);
    // Drops this piece alone; what earlier events appended to the same target stays.
    if (!unescaped || unescaped->unknown_entity) {
      if (log_enabled(LogLevel::kWarn)) {
        const std::string reason =
            unescaped ? undefined_entity_text(raw) : xml_error_text(unescaped.error());
        // The open item is not in the table yet, so the size is its zero-based index: 2 during the
        // third item.
        std::string message = "Shared string " + std::to_string(table_.entries.size()) +
                              (in_run ? ": run text unescape failed: " : ": XML unescape failed: ") + reason;
        log(LogLevel::kWarn, kLogTarget, message);
      }
      return;
    }
    target->append(unescaped->text);
  }

  // Escapes are decoded only when the item ends, because text and CDATA events append to one
  // string and an escape may be split between them. Decoding before interning lets equal texts
  // that were written differently share a block.
  void finish_item() {
    if (item_has_runs_) {
      for (core::RichTextRun& run : runs_) decode_xstring_escapes_in_place(run.text);
      table_.entries.push_back(SharedStringEntry::rich(std::move(runs_)));
      runs_.clear();
    } else {
      decode_xstring_escapes_in_place(item_text_);
      const auto index = static_cast<std::uint32_t>(table_.entries.size());
      table_.entries.push_back(SharedStringEntry::plain(interner_.intern(item_text_, table_.entries, index)));
    }
    item_text_.clear();
    item_open_ = false;
    item_text_open_ = false;
  }

  xml::Reader reader_;
  std::string scratch_;
  SharedStringTable table_;
  TextInterner interner_;
  std::string item_text_;
  std::string run_text_;
  std::vector<core::RichTextRun> runs_;
  std::optional<core::RunFont> run_font_;
  std::size_t phonetic_depth_ = 0;
  bool item_open_ = false;
  bool item_has_runs_ = false;
  bool run_open_ = false;
  bool item_text_open_ = false;
  bool run_text_open_ = false;
  bool rpr_open_ = false;
};

}  // namespace

const std::vector<core::RichTextRun>& SharedStringEntry::runs() const {
  // One static empty list lets plain entries return a valid reference.
  static const std::vector<core::RichTextRun> kNone;
  return runs_ ? *runs_ : kNone;
}

Result<SharedStringTable, XlsxError> read_shared_strings_xml(std::string_view part) {
  return SharedStringsReader(part).run();
}

}  // namespace tabvell::xlsx
