// Calls out of a calculation: formulas that call a callable the caller
// supplied (another book's functions, WEBSERVICE, RTD) may wait long on the
// world outside, and are made on the pool's threads side by side once they
// do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <vector>

namespace tabvell::calc {

// A level's formulas cut into blocks, the units handed to threads: runs of
// at most a given number of formulas and, when the formulas that call out
// are set apart, each of those alone, so that a call waiting outside holds
// up no other formula. Blocks follow the level's order.
struct LevelBlocks {
  std::vector<std::size_t> ends;   // block b holds the level's formulas [begin(b), ends[b])
  std::vector<std::size_t> calls;  // the blocks of formulas that call out
  std::vector<std::size_t> plain;  // the others

  std::size_t begin(std::size_t b) const { return b == 0 ? 0 : ends[b - 1]; }
  // Cuts `level` (formula indexes) into runs of at most `run` formulas,
  // setting apart those `calls_out` (by formula index; null for none)
  // marks.
  void cut(std::span<const std::uint32_t> level, std::size_t run, const std::vector<std::uint8_t>* calls_out);
};

// Makes the calls 0 to count - 1 (each once, through call(i)) on the
// calling thread and on the other threads of the pool it runs in. A Python
// callable runs under the interpreter lock, and handing that lock from
// thread to thread costs many times what a fast call takes, while calls
// that wait outside (on the network, a file, a sleep) gain from waiting
// side by side. So the calling thread starts alone, and a watcher brings
// the other threads in once the calls fall behind the pace of fast ones.
void make_calls(std::size_t count, const std::function<void(std::size_t)>& call);

}  // namespace tabvell::calc
