/*
 * Draws one connection's fault from the session seed and connection index, and turns a fault into
 * the short text the relay logs. Each draw in plan_fault advances one Random, so adding, dropping
 * or reordering a draw changes the faults that known seeds produce.
 */
#include "fault_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vexa::faults {

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Fault plan_fault(std::uint64_t session_seed, std::size_t index, std::uint64_t max_offset) {
  // The multiplier keeps neighbouring sessions from sharing seeds across nearby indexes; the
  // unsigned arithmetic may wrap.
  Random r(session_seed * 0x100000001B3ull + index + 1);
  // Weights out of 100: most connections meet a fault, some go through clean.
  struct Weight {
    FaultKind kind;
    int weight;
  };
  static constexpr Weight weights[] = {
      {FaultKind::none, 10},      {FaultKind::cut, 14},     {FaultKind::reset, 10},
      {FaultKind::half_close, 8}, {FaultKind::stall, 14},   {FaultKind::delay, 10},
      {FaultKind::trickle, 8},    {FaultKind::corrupt, 20}, {FaultKind::refuse, 6},
  };
  // The weights add up to 100, so the walk below finds a kind for each pick. A pick of 30 becomes
  // 20 after none and 6 after cut, which is below 10 and selects reset.
  auto pick = static_cast<int>(r.below(100));
  Fault f;
  for (const Weight& w : weights) {
    if (pick < w.weight) {
      f.kind = w.kind;
      break;
    }
    pick -= w.weight;
  }
  f.direction = r.below(2) ? Direction::to_client : Direction::to_server;
  // A zero max_offset must skip the draw, as below() would divide by zero.
  f.at_byte = max_offset ? r.below(max_offset) : 0;
  switch (f.kind) {
    case FaultKind::stall:
      // One in four holds for good; the others for up to four seconds.
      f.duration_ms = r.below(4) == 0 ? -1 : static_cast<int>(100 + r.below(3900));
      break;
    case FaultKind::delay:
      f.duration_ms = static_cast<int>(20 + r.below(780));
      break;
    case FaultKind::trickle:
      f.duration_ms = static_cast<int>(1 + r.below(3));
      break;
    case FaultKind::corrupt: {
      const auto count = 1 + r.below(8);
      // Mostly a burst near the point, sometimes spread over the rest of the exchange.
      const std::uint64_t span = r.below(2) ? 16 : std::max<std::uint64_t>(16, max_offset);
      // Duplicate positions must go: the relay derives the mask from the position, so a second XOR
      // would restore the byte. unique() only drops neighbours, hence the sort first. The final
      // count can therefore be lower than the one drawn.
      for (std::uint64_t i = 0; i < count; ++i) f.corrupt_at.push_back(f.at_byte + r.below(span));
      std::sort(f.corrupt_at.begin(), f.corrupt_at.end());
      f.corrupt_at.erase(std::unique(f.corrupt_at.begin(), f.corrupt_at.end()), f.corrupt_at.end());
      f.mask_seed = r.next();
      break;
    }
    case FaultKind::refuse:
      f.at_byte = 0;
      break;
    default:
      break;
  }
  return f;
}

const char* kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::none:
      return "none";
    case FaultKind::cut:
      return "cut";
    case FaultKind::reset:
      return "reset";
    case FaultKind::half_close:
      return "half_close";
    case FaultKind::stall:
      return "stall";
    case FaultKind::delay:
      return "delay";
    case FaultKind::trickle:
      return "trickle";
    case FaultKind::corrupt:
      return "corrupt";
    case FaultKind::refuse:
      return "refuse";
  }
  // Reached only by a value outside the enum.
  return "?";
}

std::string describe(const Fault& f) {
  const char* dir = f.direction == Direction::to_server ? "to_server" : "to_client";
  switch (f.kind) {
    case FaultKind::none:
    case FaultKind::refuse:
      return kind_name(f.kind);
    case FaultKind::stall:
      return f.duration_ms < 0
                 ? fmt::format("stall {} at {} for good", dir, f.at_byte)
                 : fmt::format("stall {} at {} for {} ms", dir, f.at_byte, f.duration_ms);
    case FaultKind::delay:
    case FaultKind::trickle:
      return fmt::format("{} {} at {} ({} ms)", kind_name(f.kind), dir, f.at_byte, f.duration_ms);
    case FaultKind::corrupt:
      return fmt::format("corrupt {} at {} ({} bytes)", dir, f.at_byte, f.corrupt_at.size());
    default:
      return fmt::format("{} {} at {}", kind_name(f.kind), dir, f.at_byte);
  }
}

}  // namespace vexa::faults
