// tabvell::xml::StreamReader: the pull reader over a document that arrives in
// pieces, such as a zip entry inflated as it is read. It holds only a window
// of the document - the unread rest of the last piece and the next piece -
// so a large part is parsed in bounded memory. The events, attributes, byte
// offsets and faults are exactly those the reader gives for the whole
// document at once; a text event is never split at a piece boundary. The
// views of an event and its attributes live until the next call to next().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/xml/reader.h"

namespace tabvell::xml {

class StreamReader {
 public:
  // Fills `out` with up to `size` bytes of the document, sets `got` to how
  // many (0 at the end of the document) and returns true; returns false when
  // the source fails (the source keeps its own reason).
  using Source = std::function<bool(char* out, std::size_t size, std::size_t& got)>;

  // `piece_size` (at least 4) is how much is read from the source at a time;
  // the window grows beyond it only for an event longer than a piece, by
  // half its size at a time (so a long event costs linear time).
  explicit StreamReader(Source source, Options options = {}, std::size_t piece_size = 64 * 1024);

  // The next event, or the first fault. A failure of the source ends the
  // read with kInputFailure.
  Result<Event, Error> next() {
    if (advance()) return reader_->event();
    return Err(error());
  }
  // The same without copying the event: true with event() holding it, or
  // false with error() holding the fault.
  bool advance() {
    if (reader_ && !failed_ && (reader_->advance() || !reader_->starved())) return !reader_->failed();
    return advance_slow();
  }
  const Event& event() const { return reader_->event(); }
  const Error& error() const { return failed_ || !reader_ ? failure_ : reader_->error(); }

  // The reader of the current event: its attributes and namespace scope.
  const Reader& reader() const { return *reader_; }
  std::span<const Attribute> attributes() const { return reader_->attributes(); }
  std::size_t depth() const { return reader_ ? reader_->depth() : 0; }
  // Byte offset in the document just after the last event.
  std::size_t offset() const { return reader_ ? reader_->offset() : 0; }
  // The unread bytes of the window and passing over them: see Reader::unread().
  std::string_view unread() const {
    return reader_ && !failed_ && !reader_->failed() ? reader_->unread() : std::string_view();
  }
  void skip(std::size_t n) { reader_->skip(n); }
  bool skip_start_tag(std::size_t n, std::string_view name) { return reader_->skip_start_tag(n, name); }
  bool skip_end_tag(std::size_t n, std::string_view name) { return reader_->skip_end_tag(n, name); }
  // A caller that reads a stretch of the document itself (in pieces of its
  // own) takes the unread window with unread() and skip(), and then its
  // bytes from the source; pass_over(n) tells the reader of those `n`
  // bytes, and the reader goes on with what the source gives next, at the
  // offsets after them. False, with nothing done, while the window holds
  // bytes not passed over or once the source has ended.
  bool pass_over(std::size_t n);
  // Whether unread() is the whole rest of the window (it stops at a NUL
  // byte) and the source has more: a stretch read this way can start.
  bool can_pass_over() const {
    return reader_ && !failed_ && !reader_->failed() && !at_end_ &&
           reader_->offset() + reader_->unread().size() == window_offset_ + filled_;
  }
  // The bytes of the document held now (for tests of the bound).
  std::size_t window_capacity() const { return capacity_; }

 private:
  // The first piece, a starved event read again after more input, a failure.
  bool advance_slow();
  // Moves the unread bytes to the front of the window and reads more behind
  // them; false when the source failed.
  bool fill(std::size_t keep_from);

  Source source_;
  Options options_;
  std::size_t piece_size_;
  struct FreeWindow {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeWindow> window_;  // malloc'd, grown with realloc
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  std::size_t window_offset_ = 0;  // document offset of window_[0]
  bool at_end_ = false;            // the source has given its last byte
  bool failed_ = false;
  Error failure_{ErrorKind::kInputFailure, 0};
  std::optional<Reader> reader_;
};

}  // namespace tabvell::xml
