#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder
// address: the fields of the shared application state that this subsystem owns. Field names are the
// shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <string>
#include <vector>

#include "core/login_reply.hpp"
#include "core/values.hpp"

namespace vexa {

struct AccountState {
  // Installation settings: the web server proposed when nothing is saved, and the update host
  // of the version notice.
  std::string default_server_url = "live.vexa-encoder.example";
  std::string update_host = "update.vexa-encoder.example";

  // Sign-in identity: the login reply (and the start parameters).
  std::string sname;          // media-server host
  std::string apname;         // publishing application
  std::string apname_recive;  // receiving application
  std::string apikey;         // account key
  std::string cname;          // description of the published stream
  bool secure = false;        // encrypted RTMP wanted
  std::string get_tokench;    // remote-assist channel index from a launch link; "" when none

  // Title list of the login reply.
  std::string num_lives;
  std::vector<TitleItem> live_list;
  std::vector<std::string> publishName_list_array;       // labels
  std::vector<std::string> publishName_list_data_array;  // stream names
  double publishName_list_selectedIndex = 0;

  // User name, password and login URL as sent by the last sign-in request.
  std::string userID_text;
  std::string password_text;
  std::string url_text;

  // Transcoder page address, and whether the web service named one (the transcoder's other
  // flags are the broadcast's).
  std::string transcoder_url;
  bool FFMPEG_transcodeenabled = false;

  // The login window's server_url as the running session signed in with. Its requests that
  // carry the account key, and its share links, go there; a launch link that rewrites the
  // field changes them only from the next sign-in on.
  std::string signed_in_address;

  // A launch link put into server_url an address other than the remembered one: no automatic
  // sign-in sends a password there until the user presses the login button.
  bool link_address_unconfirmed = false;
};

}  // namespace vexa
