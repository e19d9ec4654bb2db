#pragma once
// The operator's view: one line per event on standard output, flushed at once.
// "connect: URI TAG", "join: URI/OBJECT TAG", "publish: URI", "unpublish: URI", "play: URI",
// "stop: URI" (a player's stop answered), "close: URI TAG" ...

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace devserver {

class EventLog {
 public:
  using Sink = std::function<void(std::string_view line)>;
  /// Writes to standard output.
  EventLog();
  explicit EventLog(Sink sink) : sink_(std::move(sink)) {}

  /// "kind: field field ..."; each field is made one printable token (token()).
  void write(std::string_view kind, std::initializer_list<std::string_view> fields);

  /// Values from clients may hold blanks or control characters: those bytes (and "%")
  /// are percent-encoded so that a line always splits into the same fields. An empty
  /// value becomes "-".
  static std::string token(std::string_view value);

 private:
  Sink sink_;
};

}  // namespace devserver
