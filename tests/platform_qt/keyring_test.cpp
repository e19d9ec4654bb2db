// Against the real Secret Service and session bus that scripts/test.sh provides
// (VEXA_PRIVATE_SESSION=1); skipped elsewhere, so that no test touches a user's own keyring.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdlib>
#include <gtest/gtest.h>

#include "session/app.hpp"
#include "core/status_line.hpp"
#include "platform/qt/qt_platform.hpp"
#include "tests/platform_qt/qt_wait.hpp"

namespace vexa::platform::qt {
namespace {

bool private_session() {
  const char* v = std::getenv("VEXA_PRIVATE_SESSION");
  return v && std::string(v) == "1";
}

#define REQUIRE_PRIVATE_SESSION() \
  if (!private_session())         \
  GTEST_SKIP() << "needs the private session bus and keyring of scripts/test.sh"

TEST(Keyring, WriteReadRemove) {
  REQUIRE_PRIVATE_SESSION();
  KeychainCredentialStore store;
  const std::string key =
      "test/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  std::optional<bool> wrote, removed;
  std::optional<std::optional<std::string>> read;
  std::string error;
  store.write(key, "pässwörd ひみつ", [&](bool ok, std::string e) {
    wrote = ok;
    error = e;
  });
  ASSERT_TRUE(vexa::test::run_until([&] { return wrote.has_value(); }));
  ASSERT_TRUE(*wrote) << error;
  store.read(key, [&](std::optional<std::string> v, std::string e) {
    read = v;
    error = e;
  });
  ASSERT_TRUE(vexa::test::run_until([&] { return read.has_value(); }));
  EXPECT_EQ(*read, std::optional<std::string>("pässwörd ひみつ")) << error;
  store.remove(key, [&](bool ok, std::string) { removed = ok; });
  ASSERT_TRUE(vexa::test::run_until([&] { return removed.has_value(); }));
  EXPECT_TRUE(*removed);
  read.reset();
  store.read(key, [&](std::optional<std::string> v, std::string e) {
    read = v;
    error = e;
  });
  ASSERT_TRUE(vexa::test::run_until([&] { return read.has_value(); }));
  EXPECT_FALSE(read->has_value());  // gone, and not an error
  EXPECT_EQ(error, "");
}

// The whole store path of the client: the password reaches the keyring and never the file.
TEST(Keyring, ThePasswordNeverTouchesTheRecordFile) {
  REQUIRE_PRIVATE_SESSION();
  QTemporaryDir dir;
  const QString record = dir.path() + "/record.json";
  const std::string secret =
      "s3cret-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  {
    QtPlatform platform("conectiontoken_param_setup7", {}, record);
    auto screen = ui::Screen::from_builtin_layout();
    App app(platform.services(), *screen);
    auto& store = app.core.settings;
    store.set("userId", "field-user");
    store.set("Passwordtext", secret);
    // A remembered sign-in, so that the next run's sign-in step fills the password field (its
    // request goes to a closed loopback port).
    store.set("server_url", "127.0.0.1:1");
    store.set("param_check", "ON");
    EXPECT_TRUE(store.flush().ok);
    ASSERT_TRUE(vexa::test::run_until([&] { return !store.busy(); }));
    EXPECT_EQ(prompt_text(app.ctx), "");  // no failure shown
  }
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.contains("field-user"));
  EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(secret)));
  EXPECT_FALSE(bytes.contains("Passwordtext"));

  // A new run reads it back from the keyring, before the sign-in step.
  QtPlatform platform("conectiontoken_param_setup7", {}, record);
  auto screen = ui::Screen::from_builtin_layout();
  App app(platform.services(), *screen);
  auto& password_field = (*screen)["window_fast/Passwordtext"];
  app.session.startup.run();
  ASSERT_TRUE(vexa::test::run_until([&] { return !password_field.text().empty(); }));
  EXPECT_EQ(password_field.text(), secret);
  EXPECT_EQ(app.core.settings.get_text("userId"), "field-user");
  // Emptying it removes the entry.
  app.core.settings.set("Passwordtext", "");
  app.core.settings.flush();
  ASSERT_TRUE(vexa::test::run_until([&] { return !app.core.settings.busy(); }));
  std::optional<std::optional<std::string>> after;
  platform.credentials.read("conectiontoken_param_setup7/Passwordtext",
                            [&](std::optional<std::string> v, std::string) { after = v; });
  ASSERT_TRUE(vexa::test::run_until([&] { return after.has_value(); }));
  EXPECT_FALSE(after->has_value());
}

// Locks the keyring's login collection, as the desktop does at start before the user has given
// its password (no prompt: locking asks for nothing).
bool lock_login_keyring() {
  QDBusMessage lock =
      QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                     "org.freedesktop.Secret.Service", "Lock");
  lock << QVariant::fromValue(
      QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(lock, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage) return false;
  QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.secrets",
                                                    "/org/freedesktop/secrets/collection/login",
                                                    "org.freedesktop.DBus.Properties", "Get");
  ask << QString("org.freedesktop.Secret.Collection") << QString("Locked");
  const QDBusMessage locked = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
  return locked.type() == QDBusMessage::ReplyMessage && !locked.arguments().isEmpty() &&
         locked.arguments().first().value<QDBusVariant>().variant().toBool();
}

// A locked keyring is not asked to unlock (that prompt held up the window and the sign-in until
// the user answered it): reads and writes fail at once, and the password is not saved.
TEST(Keyring, ALockedKeyringIsNeverPromptedAndSavesNothing) {
  REQUIRE_PRIVATE_SESSION();
  KeychainCredentialStore store;
  const std::string key = "test/locked";
  std::optional<bool> wrote;
  store.write(key, "saved-before", [&](bool ok, std::string) { wrote = ok; });
  ASSERT_TRUE(vexa::test::run_until([&] { return wrote.has_value(); }));
  ASSERT_TRUE(*wrote);
  ASSERT_TRUE(lock_login_keyring());

  struct Outcome {
    bool ok = true;
    std::string error;
  };
  std::optional<Outcome> read, written, removed;
  store.read(key, [&](std::optional<std::string> v, std::string e) {
    read = Outcome{v.has_value(), e};
  });
  store.write(key, "typed-while-locked", [&](bool ok, std::string e) { written = Outcome{ok, e}; });
  store.remove(key, [&](bool ok, std::string e) { removed = Outcome{ok, e}; });
  ASSERT_TRUE(vexa::test::run_until(
      [&] { return read.has_value() && written.has_value() && removed.has_value(); }));
  for (const auto* outcome : {&*read, &*written, &*removed}) {
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->error, KeychainCredentialStore::locked_error);
  }
  ASSERT_TRUE(lock_login_keyring());  // still locked: nothing unlocked it

  // The client's store: a remembered sign-in whose password stays in the locked keyring still
  // reaches the sign-in, and a save says in the status line that the password is not saved.
  QTemporaryDir dir;
  QtPlatform platform("conectiontoken_param_setup7", {}, dir.path() + "/record.json");
  auto screen = ui::Screen::from_builtin_layout();
  App app(platform.services(), *screen);
  app.session.startup.run();
  ASSERT_TRUE(vexa::test::run_until([&] { return app.core.settings.ready(); }));
  EXPECT_FALSE(app.core.settings.get("Passwordtext"));
  app.core.settings.set("Passwordtext", "typed-while-locked");
  EXPECT_TRUE(app.core.settings.flush().ok);
  ASSERT_TRUE(vexa::test::run_until([&] { return !app.core.settings.busy(); }));
  EXPECT_NE(prompt_text(app.ctx).find(KeychainCredentialStore::locked_error), std::string::npos)
      << prompt_text(app.ctx);
}

// A stand-in screen saver on the private bus that records what it is asked.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls.push_back(message.member());
    if (message.member() == "Inhibit") {
      connection.send(message.createReply(QVariant::fromValue(42u)));
    } else if (message.member() == "UnInhibit") {
      if (!message.arguments().isEmpty()) uninhibited = message.arguments().first().toUInt();
      connection.send(message.createReply());
    }
    return true;
  }
  QStringList calls;
  unsigned uninhibited = 0;
};

TEST(KeepAwake, InhibitsTheScreenSaverWhileHeldAndReleasesIt) {
  REQUIRE_PRIVATE_SESSION();
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  FakeScreenSaver saver;
  ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver));
  {
    DbusKeepAwake keep;
    keep.hold();
    keep.hold();  // held once
    ASSERT_TRUE(vexa::test::run_until([&] { return keep.inhibited(); }));
    keep.release();
    EXPECT_FALSE(keep.inhibited());
    ASSERT_TRUE(vexa::test::run_until([&] { return saver.uninhibited == 42; }));
    keep.hold();
    ASSERT_TRUE(vexa::test::run_until([&] { return keep.inhibited(); }));
  }  // released when it goes
  ASSERT_TRUE(vexa::test::run_until([&] { return saver.calls.size() == 4; }));
  EXPECT_EQ(saver.calls, (QStringList{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}));
  bus.unregisterObject("/org/freedesktop/ScreenSaver");
  bus.unregisterService("org.freedesktop.ScreenSaver");
}

}  // namespace
}  // namespace vexa::platform::qt
