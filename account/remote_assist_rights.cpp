#include "account/remote_assist_rights.hpp"

#include "account/list_position.hpp"
#include "account/settings_keys.hpp"
#include "account/web_service.hpp"
#include "core/app.hpp"

namespace vexa {

void RemoteAssistRights::wire() {
  auto* client = app_.state.TOKEN_SETINGloader.get();
  if (!client) return;
  client->on_complete = [this](const std::string& reply) { onTOKEN_getsetingloaded(reply); };
  client->on_io_error = [this](const std::string&) { onTOKEN_getsetting_IOError(); };
  // A TLS failure would otherwise leave the road stalled before the probe.
  client->on_security_error = [this](const std::string&) { onTOKEN_getsetting_IOError(); };
}

void RemoteAssistRights::Token_seting_get() {
  auto* client = app_.state.TOKEN_SETINGloader.get();
  if (!client) {
    onTOKEN_getsetting_IOError();
    return;
  }
  client->load(rights_request(app_.screen["window_fast/server_url"].text(), app_.state.apikey,
                              app_.state.userID_text, web_scheme(app_.state.secure)));
}

void RemoteAssistRights::onTOKEN_getsetingloaded(const std::string& reply) {
  if (reply == "true") {
    grant();
  } else {
    refuse();
  }
  app_.account.transcoder_address.FFMPEG_transcoderurl_get();
}

void RemoteAssistRights::onTOKEN_getsetting_IOError() {
  refuse();
  app_.account.transcoder_address.FFMPEG_transcoderurl_get();
}

void RemoteAssistRights::grant() {
  auto& window = app_.screen["mail_and_copy_window"];
  auto& channels = window["remote_type"];
  channels.set_enabled(true);
  window["broadcaster_url_bt"].set_enabled(true);
  app_.share.window.broadcaster_url_bt_function();
  app_.screen["loupex_title_mc"].set_visible(true);

  // The launch link's channel first, then the one last used, else the first ("NO").
  const auto& settings = app_.account.settings;
  if (!app_.state.get_tokench.empty()) {
    select_position(channels, platform::StoredValue(app_.state.get_tokench));
  } else if (auto stored = settings.get(settings_key::remote_type_data)) {
    select_position(channels, *stored);
  } else {
    channels.set_selected_index(0);
  }
  auto& glasses = window["grass_type"];
  if (auto stored = settings.get(settings_key::grass_type_data)) {
    select_position(glasses, *stored);
  } else {
    glasses.set_selected_index(0);
  }
  app_.core.main_screen.fontsize();
}

void RemoteAssistRights::refuse() {
  auto& window = app_.screen["mail_and_copy_window"];
  window["remote_type"].set_selected_index(0);
  window["remote_type"].set_enabled(false);
  window["broadcaster_url_bt"].set_enabled(false);
  app_.share.window.player_url_bt_function();
  app_.core.main_screen.fontsize();
}

}  // namespace vexa
