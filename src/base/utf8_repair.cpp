#include "base/utf8_repair.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"

namespace tabvell {
namespace {

// How much is read from the source at a time.
constexpr std::size_t kPiece = 64 * 1024;

// The length of the sequence a lead byte starts; 0 for a continuation byte
// or a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::size_t utf8_uncut_length(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(text[n - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = sequence_length(byte);
    return length > back ? n - back : n;
  }
  return n;
}

bool Utf8StreamRepair::refill() {
  ready_.assign(cut_);
  cut_.clear();
  at_ = 0;
  const std::size_t kept = ready_.size();
  ready_.resize(kept + kPiece);
  std::size_t got = 0;
  if (!source_(ready_.data() + kept, kPiece, got)) return false;
  got = std::min(got, kPiece);
  ready_.resize(kept + got);
  if (got == 0) {
    at_end_ = true;  // a cut sequence left at the end is ill-formed
  } else {
    const std::size_t whole = utf8_uncut_length(ready_);
    cut_.assign(ready_, whole, std::string::npos);
    ready_.resize(whole);
  }
  if (!is_valid_utf8(ready_)) {
    ready_ = utf8_lossy(ready_);
    repaired_ = true;
  }
  return true;
}

bool Utf8StreamRepair::read(char* out, std::size_t size, std::size_t& got) {
  got = 0;
  if (size == 0) return true;
  // Nearly always the bytes are UTF-8 already: they are read straight into
  // the caller's buffer and only checked there, so the repair costs no copy.
  // A sequence cut at the end waits for the next read.
  if (at_ == ready_.size() && cut_.empty() && !at_end_ && size >= 8) {
    std::size_t in = 0;
    if (!source_(out, size, in)) return false;
    in = std::min(in, size);
    if (in == 0) {
      at_end_ = true;
      return true;
    }
    const std::size_t whole = utf8_uncut_length(std::string_view(out, in));
    const std::string_view checked(out, whole);
    if (whole > 0 && is_valid_utf8(checked)) {
      cut_.assign(out + whole, in - whole);
      got = whole;
      return true;
    }
    // Something to repair (or only a cut sequence): the slow way, from here.
    ready_.assign(out, in);
    at_ = 0;
    cut_.assign(ready_, whole, std::string::npos);
    ready_.resize(whole);
    if (!is_valid_utf8(ready_)) {
      ready_ = utf8_lossy(ready_);
      repaired_ = true;
    }
  }
  while (at_ == ready_.size()) {
    if (at_end_) return true;
    if (!refill()) return false;
  }
  got = std::min(size, ready_.size() - at_);
  std::memcpy(out, ready_.data() + at_, got);
  at_ += got;
  return true;
}

}  // namespace tabvell
