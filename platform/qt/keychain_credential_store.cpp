#include "platform/qt/keychain_credential_store.hpp"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace vexa::platform::qt {

namespace {
template <class Job>
Job* make_job(const QString& service, const std::string& key, QObject* parent) {
  auto* job = new Job(service, parent);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // no keyring: fail, never store the password in the clear
  job->setKey(QString::fromStdString(key));
  return job;
}

// A keyring that is locked answers a read or a write with an unlock prompt, and the answer waits
// for the user. The question whether it is locked raises none.
constexpr int lock_question_timeout_ms = 3000;

// Runs `then(locked)` once the Secret Service has said whether the collection that passwords go
// to is locked; a bus or service that does not answer says nothing, and counts as not locked
// (the job then meets whatever is there, or nothing).
void ask_whether_locked(QObject* context, std::function<void(bool)> then) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QMetaObject::invokeMethod(
        context, [then] { then(false); }, Qt::QueuedConnection);
    return;
  }
  QDBusMessage question = QDBusMessage::createMethodCall("org.freedesktop.secrets",
                                                         "/org/freedesktop/secrets/aliases/default",
                                                         "org.freedesktop.DBus.Properties", "Get");
  question << QString("org.freedesktop.Secret.Collection") << QString("Locked");
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(question, lock_question_timeout_ms), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [then](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const QDBusPendingReply<QDBusVariant> reply = *w;
                     then(!reply.isError() && reply.value().variant().toBool());
                   });
}
}  // namespace

const char* const KeychainCredentialStore::locked_error = "keyring locked, password not saved";

void KeychainCredentialStore::read(
    const std::string& key, std::function<void(std::optional<std::string>, std::string)> done) {
  ask_whether_locked(&context_, [this, key, done](bool locked) {
    if (locked) {
      if (done) done(std::nullopt, locked_error);
      return;
    }
    auto* job = make_job<QKeychain::ReadPasswordJob>(service_, key, &context_);
    QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
      if (!done) return;
      if (job->error() == QKeychain::EntryNotFound) {
        done(std::nullopt, "");
      } else if (job->error() != QKeychain::NoError) {
        done(std::nullopt, job->errorString().toStdString());
      } else {
        done(job->textData().toStdString(), "");
      }
    });
    job->start();
  });
}

void KeychainCredentialStore::write(const std::string& key, const std::string& password,
                                    std::function<void(bool, std::string)> done) {
  ask_whether_locked(&context_, [this, key, password, done](bool locked) {
    if (locked) {
      if (done) done(false, locked_error);
      return;
    }
    auto* job = make_job<QKeychain::WritePasswordJob>(service_, key, &context_);
    job->setTextData(QString::fromStdString(password));
    QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
      if (!done) return;
      const bool ok = job->error() == QKeychain::NoError;
      done(ok, ok ? "" : job->errorString().toStdString());
    });
    job->start();
  });
}

void KeychainCredentialStore::remove(const std::string& key,
                                     std::function<void(bool, std::string)> done) {
  ask_whether_locked(&context_, [this, key, done](bool locked) {
    if (locked) {
      if (done) done(false, locked_error);
      return;
    }
    auto* job = make_job<QKeychain::DeletePasswordJob>(service_, key, &context_);
    QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
      if (!done) return;
      // A missing entry is already removed.
      const bool ok =
          job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
      done(ok, ok ? "" : job->errorString().toStdString());
    });
    job->start();
  });
}

}  // namespace vexa::platform::qt
