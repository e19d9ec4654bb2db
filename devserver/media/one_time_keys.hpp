#pragma once
// Keys that open one stream once: the devserver's own ffmpeg runs get them on their command
// line, which every local user can read, so each opens only its run's one play or one
// publish, from this host, and is void once used or when the run ends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::media {

enum class KeyUse : std::uint8_t { play = 1, publish };

class OneTimeKeys {
 public:
  /// A fresh key for one `use` of `stream`.
  std::string mint(std::string stream, KeyUse use);
  /// Whether `key` was minted for this use of `stream` and not used yet; voids it if so.
  bool take(std::string_view key, std::string_view stream, KeyUse use);
  /// Voids a key (its run ended); an unknown or used one is no error.
  void revoke(std::string_view key);
  std::size_t size() const noexcept { return keys_.size(); }

 private:
  struct Entry {
    std::string key;
    std::string stream;
    KeyUse use = KeyUse::play;
  };
  std::vector<Entry> keys_;
};

}  // namespace devserver::media
