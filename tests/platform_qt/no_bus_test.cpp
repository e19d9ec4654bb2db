// No session bus at all (the environment points at none): the keyring is absent.
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include "session/app.hpp"
#include "core/status_line.hpp"
#include "platform/qt/qt_platform.hpp"
#include "tests/platform_qt/qt_wait.hpp"

namespace vexa::platform::qt {
namespace {

TEST(NoKeyring, ThePasswordIsNotSavedAndTheUserIsTold) {
  QTemporaryDir dir;
  const QString record = dir.path() + "/record.json";
  QtPlatform platform("conectiontoken_param_setup7", {}, record);
  auto screen = ui::Screen::from_builtin_layout();
  App app(platform.services(), *screen);
  app.session.startup.run();  // a failed password read still leads to the sign-in
  // Nothing remembered: the sign-in step shows the login window and asks for input.
  ASSERT_TRUE(vexa::test::run_until([&] { return (*screen)["window_fast"].visible(); }));
  EXPECT_FALSE(app.core.settings.get("Passwordtext"));

  auto& store = app.core.settings;
  store.set("userId", "field-user");
  store.set("Passwordtext", "s3cret-no-keyring");
  EXPECT_TRUE(store.flush().ok);
  ASSERT_TRUE(vexa::test::run_until([&] { return !store.busy(); }));
  const std::string prefix = "エラーが発生しました.記憶域設定をご確認ください.(";
  EXPECT_EQ(prompt_text(app.ctx).rfind(prefix, 0), 0u) << prompt_text(app.ctx);
  EXPECT_GT(prompt_text(app.ctx).size(), prefix.size() + 1);  // the keyring's reason is shown
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.contains("field-user"));
  EXPECT_FALSE(bytes.contains("s3cret-no-keyring"));
}

TEST(NoBus, KeepAwakeToleratesIt) {
  DbusKeepAwake keep;
  keep.hold();
  vexa::test::run_until([] { return false; }, 200);
  EXPECT_FALSE(keep.inhibited());
  keep.release();
}

}  // namespace
}  // namespace vexa::platform::qt
