// Ill-formed UTF-8 repaired in a byte stream that is read in pieces (a part
// inflated as it is parsed): each ill-formed subpart becomes U+FFFD exactly
// as utf8_lossy() repairs the whole text at once, also when a sequence is
// cut between two pieces. Readers of text formats put it in front of their
// source so that what they keep is always UTF-8, and report once per
// stream that something was repaired.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tabvell {

class Utf8StreamRepair {
 public:
  // Fills `out` with up to `size` bytes, sets `got` (0 at the end) and
  // returns true; false when the source failed (it keeps its own reason).
  using Read = std::function<bool(char* out, std::size_t size, std::size_t& got)>;

  explicit Utf8StreamRepair(Read source) : source_(std::move(source)) {}

  // As Read: the source's bytes, repaired.
  bool read(char* out, std::size_t size, std::size_t& got);
  // Whether an ill-formed subpart was met so far.
  bool repaired() const { return repaired_; }

 private:
  bool refill();

  Read source_;
  std::string ready_;   // repaired bytes not handed out yet, from `at_` on
  std::size_t at_ = 0;
  std::string cut_;     // a sequence cut at the end of the last piece
  bool at_end_ = false;
  bool repaired_ = false;
};

// The length of `text` without a UTF-8 sequence cut at its end: a lead byte
// among the last three whose sequence runs past the end (with whatever
// continuation bytes follow it).
std::size_t utf8_uncut_length(std::string_view text);

}  // namespace tabvell
