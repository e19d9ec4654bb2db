/*
 * Compares the version the update host reports with the client's own and holds the sign-in back
 * while the notice is shown. wire has to run before broadcast_version_get, or the reply reaches no
 * handler. An equal reply, a failed request or a missing client leads straight to paramater_set; a
 * differing reply opens the box, and closing it by hand, by the download button or by the timer
 * leads to the same call.
 */
#include "core/version_notice.hpp"

#include "account/web_service.hpp"
#include "core/app.hpp"
#include "platform/desktop.hpp"

namespace vexa {

void VersionNotice::wire() {
  auto& state = app_.state;
  if (auto* client = state.BROADCASTER_Vertionloader.get()) {
    client->on_complete = [this](const std::string& reply) { getbroadcastvertionloaded(reply); };
    // Without an answer the client signs in all the same rather than wait forever.
    client->on_io_error = [this](const std::string&) { app_.account.login.paramater_set(); };
    client->on_security_error = [this](const std::string&) { app_.account.login.paramater_set(); };
  }
  auto& screen = app_.screen;
  screen.on("broadcast_versionmat_mc/subwindow_close", ui::EventType::click,
            [this](const ui::UiEvent&) { broadcast_versionmat_mc_close(); });
  screen.on("broadcast_versionmat_mc/get_broadcaster_url_bt", ui::EventType::click,
            [this](const ui::UiEvent&) { get_broadcaster_url_bt_open(); });
  if (state.varsion_dsip_audo_close_ID) {
    state.varsion_dsip_audo_close_ID->set_handler([this] { varsion_dsip_audo_close(); });
  }
}

void VersionNotice::broadcast_version_get() {
  auto* client = app_.state.BROADCASTER_Vertionloader.get();
  // Without a client no reply or error event can follow, so the sign-in is continued from here.
  if (!client) {
    app_.account.login.paramater_set();
    return;
  }
  client->load(version_request(app_.state.update_host));
}

void VersionNotice::getbroadcastvertionloaded(const std::string& reply) {
  auto& state = app_.state;
  // The texts are compared for equality, not order: an older version on the host opens the box as
  // well.
  if (reply == state.broadcast_version) {
    app_.account.login.paramater_set();
    return;
  }
  auto& box = app_.screen["broadcast_versionmat_mc"];
  auto& text = box["bbcast_vertion_text"];
  text.set_text("現在のバージョンは,Ver" + state.broadcast_version + "です。\n新しいバージョンVer" +
                reply +
                "がありますので、APKファイルをダウンロードして更新してください。\nなお、このアラー"
                "トは、自動的に閉じます。");
  text.set_format(state.tf4);
  box.set_visible(true);
  state.varsion_dsip_audo_close_ID->start();
}

void VersionNotice::broadcast_versionmat_mc_close() {
  app_.screen["broadcast_versionmat_mc"].set_visible(false);
  app_.account.login.paramater_set();
}

void VersionNotice::get_broadcaster_url_bt_open() {
  // Without a link opener the box still closes and the sign-in goes on.
  if (app_.svc.links) app_.svc.links->open(update_package_url(app_.state.update_host));
  broadcast_versionmat_mc_close();
}

void VersionNotice::varsion_dsip_audo_close() {
  app_.state.varsion_dsip_audo_close_ID->stop();
  broadcast_versionmat_mc_close();
}

}  // namespace vexa
