// Flushes the record at argv[1] again and again until killed: each round writes a counter and
// a payload derived from it, so a reader can tell a torn record from a whole one.
#include <QCoreApplication>
#include <string>

#include "platform/qt/json_record_store.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  vexa::platform::qt::JsonRecordStore store(QString::fromLocal8Bit(argv[1]));
  for (double round = 0;; ++round) {
    store.set("round", round);
    store.set("payload", std::string(20000 + static_cast<std::size_t>(round) % 7000,
                                     'a' + static_cast<int>(round) % 26));
    store.set("flag", static_cast<int>(round) % 2 == 0);
    if (!store.flush().ok) return 1;
  }
}
