#pragma once
// Passwords in the desktop's Secret Service through QtKeychain; never a plain-text fallback.
// A locked keyring is never asked to unlock: its reads and writes fail at once (locked_error),
// so that no prompt holds up the window or the sign-in.

#include <QObject>
#include <QString>

#include "platform/credential_store.hpp"

namespace vexa::platform::qt {

class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service = QStringLiteral("vexa-encoder"))
      : service_(std::move(service)) {}

  void read(const std::string& key,
            std::function<void(std::optional<std::string>, std::string)> done) override;
  void write(const std::string& key, const std::string& password,
             std::function<void(bool, std::string)> done) override;
  void remove(const std::string& key, std::function<void(bool, std::string)> done) override;

  static const char* const locked_error;

 private:
  QString service_;
  QObject context_;  // answers still on their way die with the store
};

}  // namespace vexa::platform::qt
