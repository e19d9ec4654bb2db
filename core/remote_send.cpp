/*
 * Each call fetches the shared object anew from the state, so a send follows whichever object is
 * current, and a null pointer ends the call without a report.
 */
#include "core/remote_send.hpp"

#include "core/context.hpp"
#include "core/encoding.hpp"
#include "core/identity.hpp"

namespace vexa {

void myRemoteSO_sendmsg(Context& ctx, std::string_view text) {
  auto* so = ctx.state.myRemoteSO.get();
  if (!so) return;
  so->send("remote_msg", {ctx.state.remote_user, encode_uri_component(text), party_tag(ctx)});
}

void myRemoteSO_sendgps(Context& ctx, std::string_view text) {
  auto* so = ctx.state.myRemoteSO.get();
  if (!so) return;
  so->send("remote_gps", {encode_uri_component(text), party_tag(ctx)});
}

}  // namespace vexa
