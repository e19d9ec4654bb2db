#include "account/remote_assist_rights.hpp"

#include "account/transcoder_address.hpp"
#include "core/context.hpp"
#include "core/list_position.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/text_formats.hpp"
#include "core/web_service.hpp"
#include "share/share_window.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void RemoteAssistRights::attach_client() {
  auto* client = ctx_.state.TOKEN_SETINGloader.get();
  if (!client) return;
  client->on_complete = [this](const std::string& reply) { onTOKEN_getsetingloaded(reply); };
  client->on_io_error = [this](const std::string&) { onTOKEN_getsetting_IOError(); };
  // A TLS failure would otherwise leave the road stalled before the probe.
  client->on_security_error = [this](const std::string&) { onTOKEN_getsetting_IOError(); };
}

void RemoteAssistRights::Token_seting_get() {
  auto* client = ctx_.state.TOKEN_SETINGloader.get();
  if (!client) {
    onTOKEN_getsetting_IOError();
    return;
  }
  client->load(rights_request(ctx_.state.signed_in_address, ctx_.state.apikey,
                              ctx_.state.userID_text, web_scheme(ctx_.state.secure)));
}

void RemoteAssistRights::onTOKEN_getsetingloaded(const std::string& reply) {
  // The match is exact: "True", or "true" followed by a line break, is a refusal.
  if (reply == "true") {
    grant();
  } else {
    refuse();
  }
  transcoder_address_.FFMPEG_transcoderurl_get();
}

void RemoteAssistRights::onTOKEN_getsetting_IOError() {
  refuse();
  transcoder_address_.FFMPEG_transcoderurl_get();
}

void RemoteAssistRights::grant() {
  auto& window = ctx_.screen[el::mail_and_copy_window];
  auto& channels = window[el::mail_and_copy_window.remote_type];
  channels.set_enabled(true);
  window[el::mail_and_copy_window.broadcaster_url_bt].set_enabled(true);
  share_window_.broadcaster_url_bt_function();
  ctx_.screen[el::loupex_title_mc].set_visible(true);

  // The launch link's channel first, then the one last used, else the first ("NO").
  const auto& settings = settings_;
  if (!ctx_.state.get_tokench.empty()) {
    select_position(channels, platform::StoredValue(ctx_.state.get_tokench));
  } else if (auto stored = settings.get(settings_key::remote_type_data)) {
    select_position(channels, *stored);
  } else {
    channels.set_selected_index(0);
  }
  auto& glasses = window[el::mail_and_copy_window.grass_type];
  if (auto stored = settings.get(settings_key::grass_type_data)) {
    select_position(glasses, *stored);
  } else {
    glasses.set_selected_index(0);
  }
  fontsize(ctx_);
}

void RemoteAssistRights::refuse() {
  auto& window = ctx_.screen[el::mail_and_copy_window];
  window[el::mail_and_copy_window.remote_type].set_selected_index(0);
  window[el::mail_and_copy_window.remote_type].set_enabled(false);
  window[el::mail_and_copy_window.broadcaster_url_bt].set_enabled(false);
  share_window_.player_url_bt_function();
  fontsize(ctx_);
}

}  // namespace vexa
