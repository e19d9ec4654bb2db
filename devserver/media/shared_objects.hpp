#pragma once
// Non-persistent shared objects per application, with the server's own rules on top of the
// registry: only a signed-in session joins, and only the remote-assist objects and its own
// titles' speed-test objects; presence slots in "test_so" belong to the server ("party
// tag;stream" = "Streamed" while the stream lives); a participant writes only its own slots
// of the remote-assist objects; sends on "test_so" must name their real sender; and every
// object and every connection stays within its budget of events, objects, slots and bytes,
// kept as running totals.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/config/config.hpp"
#include "rtmp/shared_object.hpp"

namespace devserver::media {

inline constexpr std::string_view presence_object = "test_so";

struct SharedObjectLimits {
  std::size_t max_slots = 1024;
  std::size_t max_bytes = 4 * 1024 * 1024;  ///< encoded names and values of one object
  std::size_t max_events_per_message = 64;
  std::size_t max_objects_per_member = 16;
  std::size_t max_slots_per_member = 64;  ///< slots a member wrote last, over its objects
  std::size_t max_bytes_per_member = 1024 * 1024;
};

/// The connection behind a message.
struct Participant {
  rtmp::so::Registry::MemberId member = 0;
  std::string party_tag;             ///< empty for a connection without one
  const Account* account = nullptr;  ///< of its sign-in session; null: joins nothing
};

class SharedObjects {
 public:
  using Member = rtmp::so::Registry::MemberId;
  using Delivery = rtmp::so::Registry::Delivery;

  explicit SharedObjects(SharedObjectLimits limits) : limits_(limits) {}

  /// A client's message on `app`. Refused joins and writes are answered with
  /// "SharedObject.NoReadAccess" and "SharedObject.NoWriteAccess"; a message of more
  /// events than allowed is refused whole.
  /// `joined` (optional) gets the object's name when the message joined it.
  std::vector<Delivery> handle(const std::string& app, const Participant& who,
                               rtmp::so::Message message,
                               std::vector<std::string>* joined = nullptr);

  /// The presence slot "party_tag;stream" of a stream published under a party tag.
  std::vector<Delivery> add_presence(const std::string& app, const std::string& slot);
  std::vector<Delivery> remove_presence(const std::string& app, const std::string& slot);

  /// The connection ended.
  void release_all(const std::string& app, Member member);

  const std::map<std::string, rtmp::amf::Value, std::less<>>* slots(const std::string& app,
                                                                    std::string_view object) const;

 private:
  struct Slot {
    std::size_t bytes = 0;
    Member writer = 0;  // 0: the server
  };
  struct Budget {
    std::size_t bytes = 0;
    std::map<std::string, Slot, std::less<>> slots;
  };
  struct MemberBudget {
    std::set<std::string, std::less<>> objects;  // joined, as "app/object"
    std::size_t slots = 0;
    std::size_t bytes = 0;
  };
  using Budgets = std::map<std::string, Budget, std::less<>>;

  bool may_join(const Participant& who, const std::string& object) const;
  bool may_write(const std::string& object, const Participant& who,
                 const rtmp::so::Event& event) const;
  bool may_send(const std::string& object, const std::string& party_tag,
                const rtmp::so::Event& event) const;
  /// Within the object's and the writer's budgets once `slot` holds `bytes` by `writer`.
  bool fits(const Budget& budget, std::string_view slot, std::size_t bytes, Member writer) const;
  /// Books the slot's new size and writer (bytes 0 with `removed`: the slot is gone).
  void book(Budget& budget, const std::string& slot, std::size_t bytes, Member writer,
            bool removed = false);
  /// Forgets an object's budget once the registry dropped the object.
  void forget_if_dropped(const std::string& app, const std::string& object);
  void restore_presence(const std::string& app, std::vector<Delivery>& out);

  SharedObjectLimits limits_;
  std::map<std::string, rtmp::so::Registry> registries_;
  std::map<std::string, Budgets> budgets_;  // app -> object -> budget
  std::map<Member, MemberBudget> members_;
  std::map<std::string, std::set<std::string>> presence_;
};

}  // namespace devserver::media
