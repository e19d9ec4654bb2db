#pragma once
// Non-persistent shared objects per application, with the server's own rules on top of the
// registry: presence slots in "test_so" belong to the server ("party tag;stream" =
// "Streamed" while the stream lives), a participant writes only its own slots of the
// remote-assist objects, sends on "test_so" must name their real sender, and objects stay
// within their size limits.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rtmp/shared_object.hpp"

namespace devserver::media {

inline constexpr std::string_view presence_object = "test_so";

struct SharedObjectLimits {
  std::size_t max_slots = 1024;
  std::size_t max_bytes = 4 * 1024 * 1024;  ///< encoded names and values of one object
};

class SharedObjects {
 public:
  using Member = rtmp::so::Registry::MemberId;
  using Delivery = rtmp::so::Registry::Delivery;

  explicit SharedObjects(SharedObjectLimits limits) : limits_(limits) {}

  /// A client's message on `app`; `party_tag` is empty for a connection without one.
  /// Refused writes are answered with "SharedObject.NoWriteAccess" to the writer.
  std::vector<Delivery> handle(const std::string& app, Member member, const std::string& party_tag,
                               rtmp::so::Message message);

  /// The presence slot "party_tag;stream" of a stream published under a party tag.
  std::vector<Delivery> add_presence(const std::string& app, const std::string& slot);
  std::vector<Delivery> remove_presence(const std::string& app, const std::string& slot);

  /// The connection ended.
  void release_all(const std::string& app, Member member);

  const std::map<std::string, rtmp::amf::Value, std::less<>>* slots(const std::string& app,
                                                                    std::string_view object) const;

 private:
  bool may_write(const std::string& app, const std::string& object, const std::string& party_tag,
                 const rtmp::so::Event& event) const;
  bool may_send(const std::string& object, const std::string& party_tag,
                const rtmp::so::Event& event) const;
  void restore_presence(const std::string& app, std::vector<Delivery>& out);

  SharedObjectLimits limits_;
  std::map<std::string, rtmp::so::Registry> registries_;
  std::map<std::string, std::set<std::string>> presence_;
};

}  // namespace devserver::media
