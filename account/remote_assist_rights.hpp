#pragma once
// Whether the account may use remote assistance, asked after each sign-in that listed a title;
// the answer sets up the share window's remote-assist choices, then the transcoder address follows.

#include <string>

namespace vexa {

struct Context;
class TranscoderAddress;
class ShareWindow;
class SettingsStore;

class RemoteAssistRights {
 public:
  RemoteAssistRights(Context& ctx, TranscoderAddress& transcoder_address, ShareWindow& share_window,
                     SettingsStore& settings)
      : ctx_(ctx),
        transcoder_address_(transcoder_address),
        share_window_(share_window),
        settings_(settings) {}

  // Attaches the handlers to TOKEN_SETINGloader, in the start-up step that makes it.
  void attach_client();

  void Token_seting_get();
  void onTOKEN_getsetingloaded(const std::string& reply);
  void onTOKEN_getsetting_IOError();

 private:
  void grant();
  void refuse();

  Context& ctx_;
  TranscoderAddress& transcoder_address_;
  ShareWindow& share_window_;
  SettingsStore& settings_;
};

}  // namespace vexa
