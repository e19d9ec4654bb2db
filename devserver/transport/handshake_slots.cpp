/*
 * Keeps a count per address that a Slot raises when constructed and lowers when destroyed, so
 * dropping the slot is all it takes to give a place back.
 */
#include "devserver/transport/handshake_slots.hpp"

#include <cassert>

namespace devserver {

HandshakeSlots::Slot::Slot(HandshakeSlots& owner, std::string address)
    : owner_(owner), address_(std::move(address)) {
  ++owner_.held_[address_];
}

HandshakeSlots::Slot::~Slot() {
  auto it = owner_.held_.find(address_);
  // Entries go at zero, so the map holds only addresses with live slots.
  if (it != owner_.held_.end() && --it->second == 0) owner_.held_.erase(it);
}

HandshakeSlots::~HandshakeSlots() { assert(held_.empty()); }

std::unique_ptr<HandshakeSlots::Slot> HandshakeSlots::take(const std::string& address) {
  if (held(address) >= per_address_) return nullptr;
  return std::make_unique<Slot>(*this, address);
}

std::size_t HandshakeSlots::held(const std::string& address) const {
  auto it = held_.find(address);
  return it == held_.end() ? 0 : it->second;
}

}  // namespace devserver
