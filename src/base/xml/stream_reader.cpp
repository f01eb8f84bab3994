#include "base/xml/stream_reader.h"

#include <algorithm>
#include <cstring>

namespace tabvell::xml {

StreamReader::StreamReader(Source source, Options options, std::size_t piece_size)
    : source_(std::move(source)), options_(options), piece_size_(std::max<std::size_t>(piece_size, 4)) {}

bool StreamReader::fill(std::size_t keep_from) {
  const std::size_t keep = filled_ - keep_from;
  if (keep_from > 0 && keep > 0) std::memmove(window_.get(), window_.get() + keep_from, keep);
  window_offset_ += keep_from;
  filled_ = keep;
  // Room for at least one more piece: an event longer than the window makes
  // it grow, doubling, so a long event costs linear copying overall.
  if (capacity_ - filled_ < piece_size_) {
    const std::size_t wanted = std::max(capacity_ * 2, filled_ + piece_size_);
    auto grown = std::make_unique<char[]>(wanted);
    if (filled_ > 0) std::memcpy(grown.get(), window_.get(), filled_);
    window_ = std::move(grown);
    capacity_ = wanted;
  }
  // One more piece (so the first one holds a byte order mark whole).
  const std::size_t limit = filled_ + piece_size_;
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

}  // namespace tabvell::xml
