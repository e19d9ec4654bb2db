#pragma once
// In-memory settings record and credential store, with failures the test switches on.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/record_store.hpp"
#include "platform/timers.hpp"

namespace vexa::test {

class InMemoryRecordStore : public platform::RecordStore {
 public:
  using Values = std::map<std::string, platform::StoredValue, std::less<>>;

  std::optional<platform::StoredValue> get(std::string_view key) const override;
  void set(std::string_view key, platform::StoredValue value) override;
  void remove(std::string_view key) override;
  std::vector<std::string> keys() const override;
  platform::FlushResult flush() override;

  // What a flush put on "disk"; restart() reads it back as a new run would.
  const Values& flushed() const { return disk_; }
  const Values& values() const { return values_; }
  void restart() { values_ = disk_; }
  void preload(Values values) {
    disk_ = values;
    values_ = std::move(values);
  }

  // Empty: flushes succeed with status "flushed". Otherwise they fail with this status.
  void set_flush_failure(std::string status) { failure_ = std::move(status); }
  int flush_count() const { return flushes_; }

 private:
  Values values_;
  Values disk_;
  std::string failure_;
  int flushes_ = 0;
};

class InMemoryCredentialStore : public platform::CredentialStore {
 public:
  struct Call {
    std::string op;  // "read", "write", "remove"
    std::string key;
  };

  // Completions run on the queue (a later turn), or at once without one.
  explicit InMemoryCredentialStore(platform::EventQueue* events = nullptr) : events_(events) {}

  void read(const std::string& key,
            std::function<void(std::optional<std::string>, std::string)> done) override;
  void write(const std::string& key, const std::string& password,
             std::function<void(bool, std::string)> done) override;
  void remove(const std::string& key, std::function<void(bool, std::string)> done) override;

  // Non-empty: every call fails with this error (no keyring, locked keyring).
  void set_failure(std::string error) { failure_ = std::move(error); }
  const std::map<std::string, std::string>& secrets() const { return secrets_; }
  void preload(const std::string& key, const std::string& password) { secrets_[key] = password; }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  void later(std::function<void()> task);

  platform::EventQueue* events_;
  std::map<std::string, std::string> secrets_;
  std::string failure_;
  std::vector<Call> calls_;
};

}  // namespace vexa::test
