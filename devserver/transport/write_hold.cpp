#include "devserver/transport/write_hold.hpp"

#include <algorithm>

namespace devserver {

void WriteHold::hold(Held& held, Clock::time_point now) {
  if (held.ticket_ != 0) return;
  held.ticket_ = next_ticket_++;
  ++live_;
  entries_.push_back(Entry{&held, held.ticket_, now + longest_});
  if (entries_.size() == 1) arm_(entries_.front().due);
}

void WriteHold::written(Held& held) {
  if (held.ticket_ == 0) return;
  held.ticket_ = 0;
  // Usually a picture has just gone to every player: nothing is left to wait for.
  if (--live_ == 0) {
    entries_.clear();
    arm_(Clock::time_point::max());
  }
}

void WriteHold::forget(Held& held) {
  written(held);
  std::erase_if(entries_, [&](const Entry& e) { return e.held == &held; });
}

void WriteHold::release_due(Clock::time_point now) {
  // Holds that ended by a write are dropped on the way; a release may hold again (behind the
  // others, with a later deadline).
  while (!entries_.empty() && entries_.front().due <= now) {
    const Entry e = entries_.front();
    entries_.pop_front();
    if (e.held->ticket_ != e.ticket) continue;
    e.held->ticket_ = 0;
    --live_;
    e.held->release_held();
  }
  while (!entries_.empty() && entries_.front().held->ticket_ != entries_.front().ticket)
    entries_.pop_front();
  if (!entries_.empty()) arm_(entries_.front().due);
}

}  // namespace devserver
