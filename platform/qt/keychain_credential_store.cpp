/*
 * Each operation creates one QtKeychain job, connects its finished signal and starts it, so the
 * result arrives later through the done callback. The store's context_ is both the parent of the
 * job and the receiver of the connection, which ties pending answers to the life of the store.
 */
#include "platform/qt/keychain_credential_store.hpp"

#include <qt6keychain/keychain.h>

namespace vexa::platform::qt {

namespace {
template <class Job>
Job* make_job(const QString& service, const std::string& key, QObject* parent) {
  auto* job = new Job(service, parent);
  // The job deletes itself after emitting finished: the handlers may read it while they run but
  // must neither keep nor delete it.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // no keyring: fail, never store the password in the clear
  job->setKey(QString::fromStdString(key));
  return job;
}
}  // namespace

void KeychainCredentialStore::read(
    const std::string& key, std::function<void(std::optional<std::string>, std::string)> done) {
  auto* job = make_job<QKeychain::ReadPasswordJob>(service_, key, &context_);
  QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
    if (!done) return;
    // A missing entry is no failure: done gets no value and an empty reason, while a real error
    // gives no value and the error text.
    if (job->error() == QKeychain::EntryNotFound) {
      done(std::nullopt, "");
    } else if (job->error() != QKeychain::NoError) {
      done(std::nullopt, job->errorString().toStdString());
    } else {
      done(job->textData().toStdString(), "");
    }
  });
  // Started last, so the handler is connected before the job can finish.
  job->start();
}

void KeychainCredentialStore::write(const std::string& key, const std::string& password,
                                    std::function<void(bool, std::string)> done) {
  auto* job = make_job<QKeychain::WritePasswordJob>(service_, key, &context_);
  job->setTextData(QString::fromStdString(password));
  QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
    if (!done) return;
    const bool ok = job->error() == QKeychain::NoError;
    done(ok, ok ? "" : job->errorString().toStdString());
  });
  job->start();
}

void KeychainCredentialStore::remove(const std::string& key,
                                     std::function<void(bool, std::string)> done) {
  auto* job = make_job<QKeychain::DeletePasswordJob>(service_, key, &context_);
  QObject::connect(job, &QKeychain::Job::finished, &context_, [job, done](QKeychain::Job*) {
    if (!done) return;
    // A missing entry is already removed.
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    done(ok, ok ? "" : job->errorString().toStdString());
  });
  job->start();
}

}  // namespace vexa::platform::qt
