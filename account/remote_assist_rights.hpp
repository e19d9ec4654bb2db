#pragma once
// Whether the account may use remote assistance, asked after each sign-in that listed a title;
// the answer sets up the share window's remote-assist choices, then the transcoder address follows.

#include <string>

namespace vexa {

class App;

class RemoteAssistRights {
 public:
  explicit RemoteAssistRights(App& app) : app_(app) {}

  // Attaches the handlers to TOKEN_SETINGloader (start-up, once the client exists).
  void wire();

  void Token_seting_get();
  void onTOKEN_getsetingloaded(const std::string& reply);
  void onTOKEN_getsetting_IOError();

 private:
  void grant();
  void refuse();

  App& app_;
};

}  // namespace vexa
