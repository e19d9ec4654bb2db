#include "account/login.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "account/remote_assist_rights.hpp"
#include "broadcast/publisher.hpp"
#include "core/context.hpp"
#include "core/list_position.hpp"
#include "core/login_reply.hpp"
#include "core/network_check.hpp"
#include "core/percent_decode.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/status_line.hpp"
#include "core/web_service.hpp"
#include "ui/element_names.hpp"

namespace vexa {
namespace {

// The login window's inputs that a remembered sign-in keeps, each under its own name.
// The sign-in fields a kept sign-in stores, each under its record key.
constexpr std::pair<std::string_view, ui::Name> sign_in_fields[] = {
    {settings_key::server_url, el::window_fast.server_url},
    {settings_key::userId, el::window_fast.userId},
    {settings_key::Passwordtext, el::window_fast.Passwordtext}};

constexpr std::string_view ask_for_input = "ユーザー名,パスワードを入力してログインしてください.";

const std::map<std::string, std::string_view, std::less<>>& refusal_messages() {
  static const std::map<std::string, std::string_view, std::less<>> messages = {
      {"-1", "パラメータが不正のため,処理ができません."},
      {"-2", "ユーザー名またはパスワードが違います.再度入力してください."},
      {"-3", "エリアまたはアカウントの期限が切れており、ご利用いただけません."},
      {"-4", "データベースでエラーが発生しています.システム管理者に相談してください."},
      {"-99", "その他エラーが発生しています.システム管理者に相談してください."},
  };
  return messages;
}

// "live_receiver" is received from "live_zadmin"; a name that begins with "_receiver" is its own.
std::string receiving_application(const std::string& apname) {
  // The name is cut at the first match and the remainder dropped, so "live_receiver2" also gives
  // "live_zadmin".
  const auto at = apname.find("_receiver");
  if (at == std::string::npos || at == 0) return apname;
  return apname.substr(0, at) + "_zadmin";
}

// The store can hold a setting as text or as a number, so either form may match; a missing value
// or another type does not.
bool stored_is(const std::optional<platform::StoredValue>& value, std::string_view text,
               double number) {
  if (!value) return false;
  if (const auto* s = std::get_if<std::string>(&*value)) return *s == text;
  if (const auto* d = std::get_if<double>(&*value)) return *d == number;
  return false;
}

}  // namespace

void Login::attach_client() {
  if (auto* loader = ctx_.state.loader.get()) {
    // The handler captures this, so the Login object must live as long as the loader can still
    // call it.
    loader->on_complete = [this](const std::string& reply) {
      onComplete2(reply);
      completeHandler();
    };
  }
}

void Login::webconnec() {
  auto& screen = ctx_.screen;
  auto& window = screen[el::window_fast];
  auto& state = ctx_.state;
  screen[el::mail_and_copy_window].set_visible(false);

  const std::pair<ui::Name, std::string_view> required[] = {
      {el::window_fast.userId, "ユーザー名を入力してください."},
      {el::window_fast.Passwordtext, "パスワードを入力してください."},
      {el::window_fast.server_url, "サーバのアドレスを入力してください."},
  };
  for (const auto& [field, message] : required) {
    if (screen[field].text().empty()) {
      show_prompt(ctx_, message);
      if (!window.visible()) window.set_visible(true);
      return;
    }
  }

  own_.userID_text = window[el::window_fast.userId].text();
  own_.password_text = window[el::window_fast.Passwordtext].text();
  // With the encrypted option the password travels only over verified TLS; a server without
  // HTTPS ends in the security error, never in a second try over http.
  own_.signed_in_address = window[el::window_fast.server_url].text();
  const platform::HttpRequest request = sign_in_request(
      state.signed_in_address, state.userID_text, state.password_text, web_scheme(state.secure));
  own_.url_text = request.url;

  show_prompt(ctx_, "サーバと通信中です.しばらくお待ちください.");
  configureListeners();
  // This attempt replaces any retry still waiting; its own failure schedules the next one.
  state.webconnec_retry_ID->stop();
  if (!state.loader) {
    ioErrorHandler();
    return;
  }
  state.loader->load(request);
}

void Login::configureListeners() {
  auto* loader = ctx_.state.loader.get();
  if (!loader) return;
  loader->on_open = [this] { openHandler(); };
  loader->on_progress = [this](std::uint64_t, std::uint64_t) { progressHandler(); };
  loader->on_security_error = [this](const std::string&) { securityErrorHandler(); };
  loader->on_http_status = [this](int status) { httpStatusHandler(status); };
  loader->on_io_error = [this](const std::string&) { ioErrorHandler(); };
}

void Login::onComplete2(const std::string& text) {
  const std::optional<LoginReply> reply = parse_login_reply(text);
  if (!reply) return;  // not XML: nothing changes, the status line keeps its text

  auto& state = ctx_.state;
  auto& screen = ctx_.screen;
  own_.publishName_list_array.clear();
  own_.publishName_list_data_array.clear();

  if (reply->status != "ok") {
    const auto message = refusal_messages().find(reply->code);
    if (message != refusal_messages().end()) show_prompt(ctx_, message->second);
    forget_refused_sign_in();
    return;
  }

  own_.apname = reply->app;
  own_.apikey = reply->api_key;
  own_.sname = own_.secure ? reply->host_secure : reply->host;
  own_.apname_recive = receiving_application(own_.apname);
  own_.num_lives = reply->num_lives;
  own_.live_list = reply->live_list;

  auto& list = screen[el::publishName_list];
  list.clear_items();
  const double announced = text_number(state.num_lives);
  int title_count = 0;
  for (const TitleItem& item : state.live_list) {
    if (!(title_count < announced)) break;
    const std::string label = title_label(item);
    own_.publishName_list_array.push_back(label);
    own_.publishName_list_data_array.push_back(item.s_name);
    list.add_item({label, item.s_name});
    ++title_count;
  }
  choose_title(title_count);

  auto& window = screen[el::window_fast];
  if (screen.in_state(el::window_fast.param_check_mc.active)) {
    auto& settings = settings_;
    for (const auto& [key, field] : sign_in_fields) settings.set(key, screen[field].text());
  }

  if (title_count > 0) {
    rights_.Token_seting_get();
    return;
  }
  window.set_visible(false);
  show_prompt(ctx_, "");
  screen[el::error_msg].set_visible(true);
  if (announced == 0) {
    auto& message = screen[el::error_msg.msg_text];
    message.set_text(
        "ライブがシステムに登録されていません.管理ツールにログインし,"
        "ライブを新規に登録してください.");
    message.set_format(state.tf4);
  }
}

void Login::choose_title(int title_count) {
  auto& state = ctx_.state;
  auto& screen = ctx_.screen;
  int chosen = 0;
  if (const auto stored = settings_.get_text(settings_key::publishName_list_data)) {
    for (int i = 0; i < title_count; ++i) {
      if (state.publishName_list_data_array[static_cast<std::size_t>(i)] == *stored) chosen = i;
    }
  }
  own_.publishName_list_selectedIndex = chosen;
  screen[el::publishName_list_text].set_text(
      title_count > 0 ? state.publishName_list_array[static_cast<std::size_t>(chosen)] : "");
  if (state.app64) {
    auto& list = screen[el::publishName_list];
    list.set_selected_index(chosen);
    list.set_row_count(std::min(title_count, 12));
  }
}

void Login::forget_refused_sign_in() {
  auto& screen = ctx_.screen;
  auto& settings = settings_;
  if (screen.in_state(el::window_fast.param_check_mc.active)) {
    settings.set(settings_key::userId, "");
    settings.set(settings_key::Passwordtext, "");
    screen.set_state(el::window_fast.param_check_mc.passive);
    settings.set(settings_key::rtmpe_check, "OFF");
  }
  const platform::FlushResult result = settings.flush_quietly();
  if (!result.ok) show_prompt(ctx_, SettingsStore::failure_message(result.status));
}

void Login::httpStatusHandler(int) { show_prompt(ctx_, "認証処理を開始しました."); }

void Login::securityErrorHandler() {
  show_prompt(ctx_, "認証処理でセキュリティエラーエラーが発生しています.");
}

void Login::ioErrorHandler() {
  // On iOS the server message is shown whatever the network check says; elsewhere a failed check
  // names the line as the cause. Both cases start the same retry timer.
  const bool line_down = !network_.checkNetworkInfo() && ctx_.state.Capabilities_os != "iOS";
  show_prompt(ctx_, line_down ? "通信回線が切断されています.30秒後に再接続を試みます."
                              : "認証サーバエラーが発生しています.30秒後に再接続を試みます.");
  ctx_.state.webconnec_retry_ID->start();
}

void Login::webconnec_retry() {
  // automatic_webconnec may end in wait_for_user and never reach webconnec's own stop, so the
  // timer is stopped here first.
  ctx_.state.webconnec_retry_ID->stop();
  automatic_webconnec();
}

void Login::paramater_set() {
  // The password comes from the credential store, which may still be answering.
  settings_.when_ready([this] {
    // Looked at when the store is ready, not when paramater_set is called, so a typed sign-in
    // handed over during the wait still takes precedence.
    if (typed_sign_in_) {
      typed_sign_in_();
    } else {
      restore_sign_in();
    }
  });
}

void Login::restore_sign_in() {
  auto& screen = ctx_.screen;
  auto& window = screen[el::window_fast];
  auto& state = ctx_.state;
  const auto& settings = settings_;
  const bool signed_in_look = screen[el::doSubscribe_mc].visible();
  if (!signed_in_look) window.set_visible(true);

  if (!settings.get(settings_key::server_url) ||
      settings.get_text(settings_key::param_check) == "OFF") {
    if (signed_in_look) {
      automatic_webconnec();
      return;
    }
    show_prompt(ctx_, ask_for_input);
    window[el::window_fast.userId].set_text("");
    window[el::window_fast.Passwordtext].set_text("");
    // An address a launch link brought stays for the user to sign in to.
    if (!state.link_address_unconfirmed)
      window[el::window_fast.server_url].set_text(state.default_server_url);
    return;
  }

  if (window[el::window_fast.server_url].text().empty()) {
    window[el::window_fast.server_url].set_text(
        settings.get_text(settings_key::server_url).value_or(""));
  }
  window[el::window_fast.userId].set_text(settings.get_text(settings_key::userId).value_or(""));
  const bool held = link_address_held();
  window[el::window_fast.Passwordtext].set_text(
      held ? "" : settings.get_text(settings_key::Passwordtext).value_or(""));
  const auto& keep = el::window_fast.param_check_mc;
  const bool kept = settings.get_text(settings_key::param_check) == "ON";
  screen.set_state(kept ? keep.active : keep.passive);
  const bool encrypted = settings.get_text(settings_key::rtmpe_check) == "ON";
  const auto& secure = el::window_fast.rtmpe_check_mc;
  screen.set_state(encrypted ? secure.active : secure.passive);
  own_.secure = encrypted;

  const auto motion = settings.get_text(settings_key::ugoki_fast_bt);
  const auto quality = settings.get_text(settings_key::hinshitsu_fast_bt);
  auto& settings_window = screen[el::window3];
  if (motion == "OFF" && quality == "ON") {
    settings_window[el::window3.hinshitsu_fast_bt].set_selected(true);
    settings_window[el::window3.ugoki_fast_bt].set_selected(false);
  } else if (motion == "ON" && quality == "OFF") {
    settings_window[el::window3.ugoki_fast_bt].set_selected(true);
    settings_window[el::window3.hinshitsu_fast_bt].set_selected(false);
  }

  restore_broadcast_mode();

  if (held) {
    wait_for_user();
    return;
  }
  webconnec();
}

void Login::restore_broadcast_mode() {
  const bool automatic = stored_is(settings_.get(settings_key::broadcastautomode), "1", 1);
  ctx_.screen[el::mail_and_copy_window.broadcastautomode_mc].set_selected_index(automatic ? 1 : 0);
  publisher_.set_auto_mode(automatic);
}

void Login::param_check() {
  auto& screen = ctx_.screen;
  const auto& toggle = el::window_fast.param_check_mc;
  auto& settings = settings_;
  if (screen.in_state(toggle.passive)) {
    screen.set_state(toggle.active);
    settings.set(settings_key::param_check, "ON");
    settings.set(settings_key::rtmpe_check,
                 screen.in_state(el::window_fast.rtmpe_check_mc.active) ? "ON" : "OFF");
    for (const auto& [key, field] : sign_in_fields) settings.set(key, screen[field].text());
    show_prompt(ctx_, "初期設定情報を保存しました.");
  } else {
    screen.set_state(toggle.passive);
    settings.set(settings_key::server_url, "");
    settings.set(settings_key::param_check, "OFF");
    settings.set(settings_key::userId, "");
    settings.set(settings_key::Passwordtext, "");
    settings.set(settings_key::rtmpe_check, "");
    show_prompt(ctx_, "初期設定情報の保存を無効にしました.");
  }
  settings.flush();  // a failure shows the store's message in the current format
}

void Login::rtmpe_check() {
  const auto& toggle = el::window_fast.rtmpe_check_mc;
  const bool encrypted = ctx_.screen.in_state(toggle.passive);
  ctx_.screen.set_state(encrypted ? toggle.active : toggle.passive);
  own_.secure = encrypted;
}

void Login::webconnec_mc_click() {
  own_.link_address_unconfirmed = false;
  webconnec();
}

void Login::automatic_webconnec() {
  if (link_address_held()) {
    wait_for_user();
    return;
  }
  webconnec();
}

void Login::take_start_parameters(const std::map<std::string, std::string>& parameters) {
  auto take = [&](const char* key, std::string& value) {
    auto it = parameters.find(key);
    if (it != parameters.end()) value = percent_decode(it->second);
  };
  take("sname", own_.sname);
  take("apname", own_.apname);
  take("cname", own_.cname);
  auto it = parameters.find("secure");
  if (it != parameters.end()) own_.secure = it->second == "true";  // exactly "true", nothing else
}

void Login::take_link_channel(std::string_view tokench) { own_.get_tokench = tokench; }

void Login::forget_media_server() {
  own_.sname.clear();
  own_.apname.clear();
  own_.cname.clear();
}

void Login::take_link_address(std::string_view address) {
  ctx_.screen[el::window_fast.server_url].set_text(address);
  own_.link_address_unconfirmed = true;
}

bool Login::link_address_held() const {
  if (!ctx_.state.link_address_unconfirmed) return false;
  const auto remembered = settings_.get_text(settings_key::server_url);
  return ctx_.screen[el::window_fast.server_url].text() != remembered.value_or("");
}

void Login::wait_for_user() {
  auto& window = ctx_.screen[el::window_fast];
  window[el::window_fast.Passwordtext].set_text("");
  window.set_visible(true);
  show_prompt(ctx_, ask_for_input);
}

}  // namespace vexa
