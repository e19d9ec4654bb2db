#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder
// address: the behaviour objects of this subsystem, owned by App.

#include "account/login.hpp"
#include "account/remote_assist_rights.hpp"
#include "account/settings_store.hpp"
#include "account/title_picker.hpp"
#include "account/transcoder_address.hpp"

namespace vexa {

class App;

struct AccountBehaviours {
  explicit AccountBehaviours(App& app) : app(app) {}
  App& app;

  SettingsStore settings{app};
  Login login{app};
  TitlePicker title_picker{app};
  RemoteAssistRights rights{app};
  TranscoderAddress transcoder_address{app};

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp,
  // step 21, when `loader`, the rights and address clients and the timers exist).
  void wire();
};

}  // namespace vexa
