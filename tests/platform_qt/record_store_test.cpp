#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/json_record_store.hpp"

extern char** environ;

namespace vexa::platform::qt {
namespace {

struct RecordStoreTest : ::testing::Test {
  QTemporaryDir dir;
  QString path() const {
    return dir.path() + "/config/vexa-encoder/conectiontoken_param_setup7.json";
  }
  void write_raw(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList aside() const {
    return QDir(QFileInfo(path()).absolutePath()).entryList({"*.unreadable-*"}, QDir::Files);
  }
};

TEST_F(RecordStoreTest, KindsAndAbsenceSurviveARestart) {
  {
    JsonRecordStore store(path());
    EXPECT_TRUE(store.keys().empty());  // no file yet: an empty record
    store.set("size_mc", 2.0);
    store.set("cameradevice", 0.0);
    store.set("cameradevice_text", std::string(""));
    store.set("userId", std::string("現場ユーザー"));
    store.set("flag", true);
    auto r = store.flush();
    EXPECT_TRUE(r.ok) << r.status;
    EXPECT_EQ(r.status, "flushed");
  }
  JsonRecordStore again(path());
  EXPECT_TRUE(again.load_problem().isEmpty());
  EXPECT_EQ(std::get<double>(*again.get("size_mc")), 2.0);
  EXPECT_EQ(std::get<double>(*again.get("cameradevice")), 0.0);
  EXPECT_EQ(std::get<std::string>(*again.get("cameradevice_text")), "");
  EXPECT_EQ(std::get<std::string>(*again.get("userId")), "現場ユーザー");
  EXPECT_TRUE(std::get<bool>(*again.get("flag")));
  EXPECT_FALSE(again.get("Passwordtext"));
  // Only the owner may read it.
  EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(RecordStoreTest, AnUnreadableRecordIsMovedAsideAndTheStoreStartsEmpty) {
  const QByteArray bad[] = {"not json", "{\"size_mc\": 2", "[1, 2]", "{\"a\": null}",
                            "{\"a\": [1]}", "{\"a\": {\"b\": 1}}", "", "\xff\xfe{",
                            // Nested far deeper than any record, and larger than one.
                            "{\"a\": " + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}",
                            "{\"a\": \"" + QByteArray(2 << 20, 'x') + "\"}"};
  for (const auto& bytes : bad) {
    write_raw(bytes);
    const QStringList before = aside();
    JsonRecordStore store(path());
    EXPECT_FALSE(store.load_problem().isEmpty()) << bytes.constData();
    EXPECT_TRUE(store.keys().empty());
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_FALSE(store.moved_aside_to().isEmpty());
    QFile kept(store.moved_aside_to());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);  // the user's file is kept as it was
    EXPECT_EQ(aside().size(), before.size() + 1);
    // The client goes on and writes a fresh record.
    store.set("userId", std::string("u"));
    EXPECT_TRUE(store.flush().ok);
    EXPECT_TRUE(JsonRecordStore(path()).load_problem().isEmpty());
    QFile::remove(path());
  }
}

TEST_F(RecordStoreTest, AFlushThatCannotWriteReportsWhy) {
  // A file where the record's folder should be.
  JsonRecordStore store(dir.path() + "/blocked/vexa-encoder/record.json");
  QFile blocker(dir.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  store.set("a", 1.0);
  auto r = store.flush();
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.status.empty());
  EXPECT_EQ(std::get<double>(*store.get("a")), 1.0);  // kept in memory
}

// A writer killed at any moment leaves the old or the new record, never a torn one.
TEST_F(RecordStoreTest, KilledWritersNeverLeaveAnUnreadableRecord) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(500, 30000);
  const std::string record = path().toStdString();
  QDir().mkpath(QFileInfo(path()).absolutePath());
  int whole = 0;
  // Rounds killed before the first flush leave no file; a slow start (sanitizers, a loaded
  // machine) takes more of them, so the rounds go on until enough left a record.
  for (int round = 0; round < 400 && whole < 40; ++round) {
    pid_t pid = 0;
    std::string writer = VEXA_RECORD_WRITER;
    char* argv[] = {writer.data(), const_cast<char*>(record.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv, environ), 0);
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!QFile::exists(path())) continue;  // killed before its first flush
    JsonRecordStore store(path());
    ASSERT_TRUE(store.load_problem().isEmpty())
        << "round " << round << ": " << store.load_problem().toStdString();
    auto n = store.get("round");
    ASSERT_TRUE(n);
    const auto counter = static_cast<std::size_t>(std::get<double>(*n));
    const auto payload = std::get<std::string>(*store.get("payload"));
    EXPECT_EQ(payload.size(), 20000 + counter % 7000);
    EXPECT_EQ(payload.find_first_not_of(static_cast<char>('a' + counter % 26)), std::string::npos);
    ++whole;
  }
  EXPECT_GT(whole, 20);
}

}  // namespace
}  // namespace vexa::platform::qt
