#pragma once
// The login window: the sign-in request and its reply, the retry after network errors, the
// restoring of a remembered sign-in, and the two toggles.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vexa {

struct Context;
class Publisher;
struct AccountState;
class SettingsStore;
class RemoteAssistRights;
class NetworkCheck;

class Login {
 public:
  Login(Context& ctx, AccountState& own, Publisher& publisher, SettingsStore& settings,
        RemoteAssistRights& rights, NetworkCheck& network)
      : ctx_(ctx),
        own_(own),
        publisher_(publisher),
        settings_(settings),
        rights_(rights),
        network_(network) {}

  // Attaches the login client's completion, in the start-up step that makes `loader`.
  void attach_client();

  void webconnec();
  void onComplete2(const std::string& reply);
  void configureListeners();
  void completeHandler() {}
  void openHandler() {}
  void progressHandler() {}
  void securityErrorHandler();
  void httpStatusHandler(int status);
  void ioErrorHandler();
  void webconnec_retry();
  void paramater_set();
  void param_check();
  void rtmpe_check();

  // The user's press of the login button; it also accepts an address a launch link put in.
  void webconnec_mc_click();
  // A sign-in the client starts by itself (activation, retry, network back): it sends the inputs
  // unless a launch link changed the address away from the remembered one.
  void automatic_webconnec();
  // A launch link's web-server address, and its remote-assist channel.
  void take_link_address(std::string_view address);
  void take_link_channel(std::string_view tokench);
  // The host's start parameters: "sname", "apname", "cname" (percent-encoded) and "secure".
  void take_start_parameters(const std::map<std::string, std::string>& parameters);
  // The media server of the last sign-in is forgotten (a loss or log-out signs in afresh).
  void forget_media_server();

  // The stored automatic-broadcast mode, also for a sign-in that does not come from the store.
  void restore_broadcast_mode();

  // A sign-in typed on the command line: every later sign-in restore (`paramater_set`, at
  // start-up and on the road back after a loss) runs it in place of the remembered sign-in.
  void sign_in_instead_with(std::function<void()> typed) { typed_sign_in_ = std::move(typed); }

 private:
  void restore_sign_in();
  void choose_title(int title_count);
  void forget_refused_sign_in();
  bool link_address_held() const;
  void wait_for_user();

  Context& ctx_;
  AccountState& own_;
  Publisher& publisher_;
  SettingsStore& settings_;
  RemoteAssistRights& rights_;
  NetworkCheck& network_;
  std::function<void()> typed_sign_in_;
};

}  // namespace vexa
