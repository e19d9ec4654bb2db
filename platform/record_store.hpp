#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vexa::platform {

// A stored value keeps its kind across runs: a number stays a number, a text a text.
using StoredValue = std::variant<double, std::string, bool>;

struct FlushResult {
  bool ok = false;
  std::string status;  // the store's status text ("flushed", or what failed)
};

// The local persistent record (one named record of keys).
class RecordStore {
 public:
  virtual ~RecordStore() = default;
  virtual std::optional<StoredValue> get(std::string_view key) const = 0;
  virtual void set(std::string_view key, StoredValue value) = 0;
  virtual void remove(std::string_view key) = 0;
  virtual std::vector<std::string> keys() const = 0;
  virtual FlushResult flush() = 0;
};

}  // namespace vexa::platform
