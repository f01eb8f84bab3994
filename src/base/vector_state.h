// The processor's vector register state after calls into libraries that use
// AVX. A routine that leaves the upper halves of the vector registers dirty
// (ISA-L's inflate and CRC do) makes every later SSE instruction on that
// thread pay for merging them: floating-point work in the evaluator, libm
// and the interpreter then runs several times slower until something clears
// the state. Each call into such a library is followed by
// clear_upper_vector_state() on the thread that made it.
#pragma once

namespace tabvell {

// Clears the upper halves of the vector registers (vzeroupper) where the
// processor has AVX; nothing elsewhere (the instruction does not exist
// there). Cheap: a flag read once, then one instruction.
void clear_upper_vector_state() noexcept;

}  // namespace tabvell
