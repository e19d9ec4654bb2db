#include "account/version_notice.hpp"

#include "account/login.hpp"
#include "core/context.hpp"
#include "core/web_service.hpp"
#include "platform/desktop.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void VersionNotice::attach_client() {
  auto& state = ctx_.state;
  if (auto* client = state.BROADCASTER_Vertionloader.get()) {
    // The handlers keep a bare `this`, so this object must outlive the client's callbacks.
    client->on_complete = [this](const std::string& reply) { getbroadcastvertionloaded(reply); };
    // Without an answer the client signs in all the same rather than wait forever.
    client->on_io_error = [this](const std::string&) { login_.paramater_set(); };
    client->on_security_error = [this](const std::string&) { login_.paramater_set(); };
  }
}

void VersionNotice::broadcast_version_get() {
  auto* client = ctx_.state.BROADCASTER_Vertionloader.get();
  if (!client) {
    login_.paramater_set();
    return;
  }
  client->load(version_request(ctx_.state.update_host));
}

void VersionNotice::getbroadcastvertionloaded(const std::string& reply) {
  auto& state = ctx_.state;
  if (reply == state.broadcast_version) {
    login_.paramater_set();
    return;
  }
  auto& box = ctx_.screen[el::broadcast_versionmat_mc];
  auto& text = box[el::broadcast_versionmat_mc.bbcast_vertion_text];
  text.set_text("現在のバージョンは,Ver" + state.broadcast_version + "です。\n新しいバージョンVer" +
                reply +
                "がありますので、APKファイルをダウンロードして更新してください。\nなお、このアラー"
                "トは、自動的に閉じます。");
  text.set_format(state.tf4);
  box.set_visible(true);
  state.varsion_dsip_audo_close_ID->start();
}

void VersionNotice::broadcast_versionmat_mc_close() {
  ctx_.screen[el::broadcast_versionmat_mc].set_visible(false);
  login_.paramater_set();
}

// Without a link service nothing opens, but the notice still closes and sign-in goes on.
void VersionNotice::get_broadcaster_url_bt_open() {
  if (ctx_.svc.links) ctx_.svc.links->open(update_package_url(ctx_.state.update_host));
  broadcast_versionmat_mc_close();
}

void VersionNotice::varsion_dsip_audo_close() {
  ctx_.state.varsion_dsip_audo_close_ID->stop();
  broadcast_versionmat_mc_close();
}

}  // namespace vexa
