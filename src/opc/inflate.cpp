#include "opc/inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/vector_state.h"

namespace tabvell::opc {

Inflated inflate_zlib(ByteView input, std::size_t limit) {
  Inflated out;
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  // ISA-L counts in 32 bits: the input is fed and the output taken in
  // pieces it can count.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t fed = 0;
  // One byte past the limit tells a stream that ends there from a longer one.
  const std::size_t want = limit == SIZE_MAX ? limit : limit + 1;
  std::size_t produced = 0;
  while (state->block_state != ISAL_BLOCK_FINISH && produced < want) {
    if (state->avail_in == 0 && fed < input.size()) {
      const std::size_t n = std::min(input.size() - fed, kPiece);
      state->next_in = const_cast<std::uint8_t*>(input.data() + fed);
      state->avail_in = static_cast<std::uint32_t>(n);
      fed += n;
    }
    if (produced == out.bytes.size()) {
      // Grow by doubling from a size the input suggests, never past what
      // is wanted.
      const std::size_t grown = std::max<std::size_t>({64 * 1024, input.size() * 4, out.bytes.size() * 2});
      out.bytes.resize(std::min(grown, want));
    }
    const std::size_t room = std::min(out.bytes.size() - produced, kPiece);
    state->next_out = out.bytes.data() + produced;
    state->avail_out = static_cast<std::uint32_t>(room);
    const std::uint32_t had_in = state->avail_in;
    const int status = isal_inflate(state.get());
    clear_upper_vector_state();  // ISA-L returns with the AVX state dirty
    const std::size_t made = room - state->avail_out;
    produced += made;
    if (status != ISAL_DECOMP_OK) {
      out.bytes.clear();
      out.end = Inflated::End::kDamaged;
      return out;
    }
    // Nothing more came and nothing more can: the input ended inside it.
    if (made == 0 && state->avail_in == had_in && state->avail_in == 0 && fed == input.size() &&
        state->block_state != ISAL_BLOCK_FINISH) {
      out.bytes.clear();
      out.end = Inflated::End::kCutShort;
      return out;
    }
  }
  if (produced > limit) {
    out.bytes.resize(limit);
    out.end = Inflated::End::kPastLimit;
    return out;
  }
  out.bytes.resize(produced);
  out.bytes.shrink_to_fit();
  out.end = Inflated::End::kComplete;
  return out;
}

}  // namespace tabvell::opc
