#pragma once
// What the fault relay does to one relayed connection, drawn from a session seed: the same seed
// gives the same faults, so every failing run can be replayed.

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::faults {

enum class FaultKind {
  none,
  cut,         // close both sides once `at_byte` bytes went through
  reset,       // the same, with a TCP reset instead of an orderly close
  half_close,  // end that direction at `at_byte` (FIN), the other one keeps going
  stall,       // hold that direction from `at_byte` for `duration_ms` (-1: for good)
  delay,       // hold every piece of that direction from `at_byte` for `duration_ms`
  trickle,     // from `at_byte`, one byte at a time, `duration_ms` apart
  corrupt,     // flip the bytes at `corrupt_at` (each XOR a non-zero mask)
  refuse,      // accept, then close before any byte reaches the server
};

enum class Direction { to_server, to_client };

struct Fault {
  FaultKind kind = FaultKind::none;
  Direction direction = Direction::to_server;
  std::uint64_t at_byte = 0;
  int duration_ms = 0;
  std::vector<std::uint64_t> corrupt_at;  // ascending
  std::uint64_t mask_seed = 0;
};

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

// The fault of connection `index` (accept order, from 0) of a session; offsets below `max_offset`.
Fault plan_fault(std::uint64_t session_seed, std::size_t index, std::uint64_t max_offset);

const char* kind_name(FaultKind kind);
// "corrupt to_client at 120 (3 bytes)", "stall to_server at 0 for 900 ms", "none".
std::string describe(const Fault& fault);

}  // namespace vexa::faults
