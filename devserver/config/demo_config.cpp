/*
 * Finds the user's configuration file and, where none exists, writes a generated one before
 * reading it. The path comes from the environment, the generated accounts and secrets are
 * serialized into a file private to its owner, and that file is then parsed like one edited by
 * hand. Failures come back as text in the error field.
 */
#include "devserver/config/demo_config.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fmt/format.h>

#include "devserver/base/secret.hpp"

namespace devserver {

std::string default_config_path() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset, so XDG_CONFIG_HOME="" falls through to HOME.
  if (base.isEmpty()) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return {};
    base = home + "/.config";
  }
  return (base + "/vexa-devserver/config.json").toStdString();
}

namespace {

Account demo_account(std::string user, std::vector<Title> titles) {
  Account a;
  a.user = std::move(user);
  a.password = random_token(16);
  a.account_key = random_token(16);
  a.demo = true;
  a.remote_assist = true;
  a.titles = std::move(titles);
  // A non-empty key is what lets ffmpeg or OBS publish the title, so each title gets its own.
  for (Title& t : a.titles) t.stream_key = random_token(24);
  return a;
}

}  // namespace

Config make_demo_config() {
  Config c;
  c.monitor_key = random_token(20);
  c.map_key = random_token(39);
  c.viewer_token_secret = random_token(32);
  // The receiving name stays empty and is derived: "live_receiver" is played from "live_zadmin"
  // and converted from "live".
  c.applications.push_back(Application{.publish = "live_receiver"});
  c.accounts.push_back(demo_account(
      "demo", {
                  Title{.l_title = "デモ配信", .s_name = "demo", .is_live_mp4 = false},
                  Title{.l_title = "MP4デモ", .s_name = "demo_mp4", .is_live_mp4 = true},
              }));
  // A pair for remote assistance: user names that do not contain each other, since the
  // channel's slots tell own from peer by containment.
  c.accounts.push_back(
      demo_account("field", {Title{.l_title = "現場カメラ", .s_name = "field_camera"}}));
  c.accounts.push_back(demo_account(
      "instructor", {Title{.l_title = "指導者カメラ", .s_name = "instructor_camera"}}));
  return c;
}

bool write_private_file(const std::string& path, const std::string& text, std::string& error) {
  const QString qpath = QString::fromStdString(path);
  const QString folder = QFileInfo(qpath).absolutePath();
  if (!QDir().mkpath(folder)) {
    error = fmt::format("cannot create the folder {}", folder.toStdString());
    return false;
  }
  // Applies to a folder that already existed too, since mkpath also succeeds then.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QSaveFile file(qpath);
  if (!file.open(QIODevice::WriteOnly)) {
    error = fmt::format("cannot write {}", path);
    return false;
  }
  // Set before the text is written and before commit gives the file its final name.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  file.write(text.data(), static_cast<qint64>(text.size()));
  // QSaveFile remembers a failed write, so checking commit covers the write above; on failure an
  // earlier file at this path stays as it was.
  if (!file.commit()) {
    error = fmt::format("cannot write {}", path);
    return false;
  }
  return true;
}

DefaultConfig load_or_create_default_config() {
  DefaultConfig out;
  out.path = default_config_path();
  if (out.path.empty()) {
    out.error = "neither XDG_CONFIG_HOME nor HOME is set; pass --config FILE";
    return out;
  }
  // An existing file is never replaced here, even if it fails to parse; the parse error is
  // returned instead.
  if (!QFileInfo::exists(QString::fromStdString(out.path))) {
    if (!write_private_file(out.path, serialize_config(make_demo_config()), out.error)) return out;
    out.created = true;
  }
  // A file just written is read back as well, so both cases pass the same checks; `created` can be
  // true while `config` is empty.
  ConfigResult r = load_config_file(out.path);
  out.config = std::move(r.config);
  out.error = std::move(r.error);
  return out;
}

}  // namespace devserver
