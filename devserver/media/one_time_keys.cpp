#include "devserver/media/one_time_keys.hpp"

#include <algorithm>

#include "devserver/base/secret.hpp"

namespace devserver::media {
namespace {
constexpr std::size_t key_length = 32;
}  // namespace

std::string OneTimeKeys::mint(std::string stream, KeyUse use) {
  std::string key = random_token(key_length);
  keys_.push_back(Entry{key, std::move(stream), use});
  return key;
}

bool OneTimeKeys::take(std::string_view key, std::string_view stream, KeyUse use) {
  if (key.size() != key_length) return false;
  // Every key is compared, so the time does not tell how close a guess came.
  auto found = keys_.end();
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (constant_time_equals(it->key, key)) found = it;
  }
  if (found == keys_.end() || found->stream != stream || found->use != use) return false;
  keys_.erase(found);
  return true;
}

void OneTimeKeys::revoke(std::string_view key) {
  std::erase_if(keys_, [&](const Entry& e) { return e.key == key; });
}

}  // namespace devserver::media
