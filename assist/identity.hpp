#pragma once
// Who this client is on a remote-assist channel: read from the login and share windows each
// time, so a changed selection takes effect at once.

#include <string>

namespace vexa {

class App;

std::string user_id(const App& app);        // text of the login window's user name
std::string channel_code(const App& app);   // data of the selected `remote_type` entry; "NO" = off
std::string glasses_code(const App& app);   // data of the selected `grass_type` entry
std::string party_tag(const App& app);      // user id "_" channel code

// The two glasses models that report their screen lock.
bool is_lock_reporting_glasses(const std::string& code);

}  // namespace vexa
