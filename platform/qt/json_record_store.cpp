/*
 * Keeps the settings in a map that is read from the file once, at construction, and written back
 * only by flush(). Reads and changes work on the map alone, so a change not followed by flush() is
 * lost with the object. Loading is all or nothing: one bad value discards the whole record, and
 * load() then tries to rename the file aside before a flush() can replace it.
 */
#include "platform/qt/json_record_store.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace vexa::platform::qt {

namespace {
// A record holds a few dozen short values; anything far larger is not one.
constexpr qint64 max_record_bytes = 1 << 20;
}  // namespace

JsonRecordStore::JsonRecordStore(QString path) : path_(std::move(path)) { load(); }

QString JsonRecordStore::default_path(const std::string& record_name) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.config";
  return base + "/vexa-encoder/" + QString::fromStdString(record_name) + ".json";
}

void JsonRecordStore::load() {
  QFile file(path_);
  if (!file.exists()) return;
  QString problem;
  // Checked before opening, so an oversized file is never read into memory.
  if (file.size() > max_record_bytes) {
    problem = "larger than a record";
  } else if (!file.open(QIODevice::ReadOnly)) {
    problem = file.errorString();
  } else {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError) {
      problem = error.errorString();
    } else if (!doc.isObject()) {
      problem = "not an object";
    } else {
      const QJsonObject obj = doc.object();
      // Stops at the first unusable value; the entries stored before it are cleared below.
      for (auto it = obj.begin(); it != obj.end() && problem.isEmpty(); ++it) {
        const std::string key = it.key().toStdString();
        if (it->isDouble()) {
          // JSON has a single number type, so 5 and 5.0 both load as the same double.
          values_[key] = it->toDouble();
        } else if (it->isString()) {
          values_[key] = it->toString().toStdString();
        } else if (it->isBool()) {
          values_[key] = it->toBool();
        } else {
          problem = "value of " + it.key() + " is neither a number, a text nor a flag";
        }
      }
    }
  }
  if (problem.isEmpty()) return;
  // Keep the unreadable file for the user to inspect, and start empty.
  values_.clear();
  problem_ = problem;
  const QString stamp =
      path_ + ".unreadable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz");
  // The first try uses the bare stamp, later ones add -1 up to -99 when that name is taken or the
  // rename fails. If all 100 tries fail, moved_to_ stays empty although problem_ is set.
  for (int n = 0; n < 100 && moved_to_.isEmpty(); ++n) {
    const QString aside = n == 0 ? stamp : stamp + "-" + QString::number(n);
    if (!QFile::exists(aside) && QFile::rename(path_, aside)) moved_to_ = aside;
  }
}

std::optional<StoredValue> JsonRecordStore::get(std::string_view key) const {
  // The map's std::less<> compares a string_view directly, without building a string for the
  // lookup.
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void JsonRecordStore::set(std::string_view key, StoredValue value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

void JsonRecordStore::remove(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

std::vector<std::string> JsonRecordStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

FlushResult JsonRecordStore::flush() {
  QJsonObject obj;
  for (const auto& [key, value] : values_) {
    const QString k = QString::fromStdString(key);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            obj.insert(k, QString::fromStdString(v));
          } else {
            obj.insert(k, v);
          }
        },
        value);
  }
  const QFileInfo info(path_);
  // QSaveFile does not create missing directories; mkpath also succeeds when the directory is
  // already there.
  if (!QDir().mkpath(info.absolutePath()))
    return {false, "cannot create " + info.absolutePath().toStdString()};
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString().toStdString()};
  // User name and server address are the user's own business.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray bytes = QJsonDocument(obj).toJson(QJsonDocument::Indented);
  // A short write, such as on a full disk, must not be committed: cancelling discards the
  // temporary file and the old record stays.
  if (file.write(bytes) != bytes.size()) {
    const std::string why = file.errorString().toStdString();
    file.cancelWriting();
    return {false, why};
  }
  if (!file.commit()) return {false, file.errorString().toStdString()};
  return {true, "flushed"};
}

}  // namespace vexa::platform::qt
