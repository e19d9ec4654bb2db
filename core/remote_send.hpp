#pragma once
// The two named sends on the presence object `test_so` (state.myRemoteSO). The media server
// delivers a send to every member, this client included; receivers filter by the tags.
//
//   myRemoteSO_sendmsg(ctx, text): "remote_msg" with (peer tag `remote_user`,
//       encode_uri_component(text), own party tag). `text` is a command word or a typed text.
//   myRemoteSO_sendgps(ctx, text): "remote_gps" with (encode_uri_component(text), own party tag).
//
// Without a joined object (not connected) the send is dropped: nothing is queued for later.

#include <string_view>

namespace vexa {

struct Context;

void myRemoteSO_sendmsg(Context& ctx, std::string_view text);
void myRemoteSO_sendgps(Context& ctx, std::string_view text);

}  // namespace vexa
