/*
 * Both sends go through myRemoteSO, do nothing while it is absent, and escape the text but not the
 * party tag behind it; only the message send puts remote_user first.
 */
#include "assist/remote_send.hpp"

#include "assist/identity.hpp"
#include "core/app.hpp"
#include "core/encoding.hpp"

namespace vexa {

void myRemoteSO_sendmsg(App& app, std::string_view text) {
  auto* so = app.state.myRemoteSO.get();
  if (!so) return;
  so->send("remote_msg", {app.state.remote_user, encode_uri_component(text), party_tag(app)});
}

void myRemoteSO_sendgps(App& app, std::string_view text) {
  auto* so = app.state.myRemoteSO.get();
  if (!so) return;
  so->send("remote_gps", {encode_uri_component(text), party_tag(app)});
}

}  // namespace vexa
