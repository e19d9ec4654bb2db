/*
 * Turns an event into one text line and hands it to the sink, standard output by default.
 */
#include "devserver/base/event_log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace devserver {

EventLog::EventLog()
    : sink_([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }) {}

std::string EventLog::token(std::string_view value) {
  if (value.empty()) return "-";
  std::string out;
  out.reserve(value.size());
  // Unsigned bytes keep UTF-8 text out of the `<= 0x20` test, where negative chars would land. "a
  // b%" becomes "a%20b%25".
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void EventLog::write(std::string_view kind, std::initializer_list<std::string_view> fields) {
  std::string line(kind);
  line += ":";
  for (std::string_view f : fields) {
    line += ' ';
    line += token(f);
  }
  // The sink gets no newline; the default one adds its own.
  sink_(line);
}

}  // namespace devserver
