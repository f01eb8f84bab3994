#include "base/xml/stream_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tabvell::xml {

StreamReader::StreamReader(Source source, Options options, std::size_t piece_size)
    : source_(std::move(source)), options_(options), piece_size_(std::max<std::size_t>(piece_size, 4)) {}

bool StreamReader::fill(std::size_t keep_from) {
  const std::size_t keep = filled_ - keep_from;
  if (keep_from > 0 && keep > 0) std::memmove(window_.get(), window_.get() + keep_from, keep);
  window_offset_ += keep_from;
  filled_ = keep;
  // An event that ran past the window is read again from its start once
  // more input is behind it. Reading at least half as much again as is kept
  // makes the window grow by half each time, so a long event (a huge
  // attribute, a long text) is scanned a few times over in all, instead of
  // once more for every piece it spans.
  const std::size_t more = std::max(piece_size_, keep / 2);
  if (capacity_ - filled_ < more) {
    const std::size_t wanted = filled_ + more;
    // realloc: a large window moves by remapping its pages, not by copying
    // them beside the old ones.
    void* grown = std::realloc(window_.get(), wanted);
    if (grown == nullptr) throw std::bad_alloc();
    window_.release();
    window_.reset(static_cast<char*>(grown));
    capacity_ = wanted;
  }
  const std::size_t limit = filled_ + more;
  while (filled_ < limit && !at_end_) {
    std::size_t got = 0;
    if (!source_(window_.get() + filled_, limit - filled_, got)) return false;
    if (got == 0) at_end_ = true;
    filled_ += std::min(got, limit - filled_);
  }
  return true;
}

bool StreamReader::advance_slow() {
  if (failed_) return false;
  if (!reader_) {
    if (!fill(0)) {
      failed_ = true;
      return false;
    }
    reader_.emplace(std::string_view(window_.get(), filled_), options_, !at_end_);
    if (reader_->advance() || !reader_->starved()) return !reader_->failed();
  }
  for (;;) {
    const std::size_t resume = reader_->offset();
    if (!fill(resume - window_offset_)) {
      failed_ = true;
      failure_ = Error{ErrorKind::kInputFailure, resume};
      return false;
    }
    reader_->refill(std::string_view(window_.get(), filled_), at_end_);
    if (reader_->advance() || !reader_->starved()) return !reader_->failed();
  }
}

bool StreamReader::pass_over(std::size_t n) {
  if (!can_pass_over() || !reader_->unread().empty()) return false;
  reader_->pass_over_following(n);
  window_offset_ = reader_->offset();
  filled_ = 0;
  return true;
}

}  // namespace tabvell::xml
