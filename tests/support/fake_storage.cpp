/*
 * Backs the settings record and the credential store with maps. Record edits change only the
 * working map; a successful flush copies it whole to the map that stands for the disk. Credential
 * calls log themselves, settle their outcome and change the map at once, and leave only the
 * completion to later().
 */
#include "tests/support/fake_storage.hpp"

namespace vexa::test {

std::optional<platform::StoredValue> InMemoryRecordStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemoryRecordStore::set(std::string_view key, platform::StoredValue value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryRecordStore::remove(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

std::vector<std::string> InMemoryRecordStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

platform::FlushResult InMemoryRecordStore::flush() {
  // Failed flushes count too. They leave disk_ alone, so a restart() then brings back the last
  // flushed values.
  ++flushes_;
  if (!failure_.empty()) return {false, failure_};
  disk_ = values_;
  return {true, "flushed"};
}

// Without a queue the completion runs before the calling method returns.
void InMemoryCredentialStore::later(std::function<void()> task) {
  if (events_) {
    events_->post(std::move(task));
  } else {
    task();
  }
}

void InMemoryCredentialStore::read(
    const std::string& key, std::function<void(std::optional<std::string>, std::string)> done) {
  calls_.push_back({"read", key});
  // Calling an empty std::function throws, so a missing callback becomes a no-op.
  if (!done) done = [](std::optional<std::string>, std::string) {};
  if (!failure_.empty()) {
    // The error is copied now; a set_failure() before the queue runs does not alter this answer.
    later([done, e = failure_] { done(std::nullopt, e); });
    return;
  }
  // An unknown key is no failure: the caller gets nullopt with an empty error.
  auto it = secrets_.find(key);
  std::optional<std::string> value;
  if (it != secrets_.end()) value = it->second;
  later([done, value] { done(value, ""); });
}

void InMemoryCredentialStore::write(const std::string& key, const std::string& password,
                                    std::function<void(bool, std::string)> done) {
  calls_.push_back({"write", key});
  if (!done) done = [](bool, std::string) {};
  if (!failure_.empty()) {
    later([done, e = failure_] { done(false, e); });
    return;
  }
  secrets_[key] = password;
  later([done] { done(true, ""); });
}

void InMemoryCredentialStore::remove(const std::string& key,
                                     std::function<void(bool, std::string)> done) {
  calls_.push_back({"remove", key});
  if (!done) done = [](bool, std::string) {};
  if (!failure_.empty()) {
    later([done, e = failure_] { done(false, e); });
    return;
  }
  // Erasing an absent key still reports success.
  secrets_.erase(key);
  later([done] { done(true, ""); });
}

}  // namespace vexa::test
