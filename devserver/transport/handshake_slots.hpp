#pragma once
// Counts, per peer address, media connections (those not yet through their handshake and
// connect, or all of them), so that one address holding many cannot lock others out.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace devserver {

class HandshakeSlots {
 public:
  /// Held while a connection is in its handshake; gives the place back when destroyed.
  class Slot {
   public:
    Slot(HandshakeSlots& owner, std::string address);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    HandshakeSlots& owner_;
    std::string address_;
  };

  explicit HandshakeSlots(std::size_t per_address) : per_address_(per_address) {}
  ~HandshakeSlots();  // every slot must be gone first

  /// A slot for a new connection from `address`, or null when the address has all its places.
  std::unique_ptr<Slot> take(const std::string& address);
  std::size_t held(const std::string& address) const;

 private:
  std::size_t per_address_;
  std::map<std::string, std::size_t> held_;
};

}  // namespace devserver
