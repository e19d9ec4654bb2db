#pragma once
#include <functional>
#include <optional>
#include <string>

namespace vexa::platform {

// The system's protected credential storage. Calls complete later, on the event thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // password is empty when none is stored; error is non-empty when the store failed.
  virtual void read(
      const std::string& key,
      std::function<void(std::optional<std::string> password, std::string error)> done) = 0;
  virtual void write(const std::string& key, const std::string& password,
                     std::function<void(bool ok, std::string error)> done) = 0;
  virtual void remove(const std::string& key,
                      std::function<void(bool ok, std::string error)> done) = 0;
};

}  // namespace vexa::platform
