#pragma once
// The settings record as a JSON object in one file, replaced atomically on every flush
// (QSaveFile: write a temporary file, sync it, rename it over the old one), so a crash at any
// moment leaves either the old or the new record, never a torn one.

#include <QString>
#include <map>
#include <optional>

#include "platform/record_store.hpp"

namespace vexa::platform::qt {

class JsonRecordStore : public RecordStore {
 public:
  // Loads the record at `path`. A file that is not a readable record (bad JSON, a value that is
  // not a number, text or flag, larger than any record) is renamed aside with a time stamp and
  // the store starts empty; a missing file is an empty record.
  explicit JsonRecordStore(QString path);

  // $XDG_CONFIG_HOME (or ~/.config) /vexa-encoder/<record_name>.json
  static QString default_path(const std::string& record_name);

  std::optional<StoredValue> get(std::string_view key) const override;
  void set(std::string_view key, StoredValue value) override;
  void remove(std::string_view key) override;
  std::vector<std::string> keys() const override;
  FlushResult flush() override;

  const QString& path() const { return path_; }
  // Where an unreadable record was moved at load, and why; empty when it was not.
  const QString& moved_aside_to() const { return moved_to_; }
  const QString& load_problem() const { return problem_; }

 private:
  void load();

  QString path_;
  std::map<std::string, StoredValue, std::less<>> values_;
  QString moved_to_;
  QString problem_;
};

}  // namespace vexa::platform::qt
