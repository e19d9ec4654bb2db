#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder address: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include <optional>
#include <string>
#include <vector>

#include "core/values.hpp"

namespace vexa {

struct AccountState {
  // Sign-in identity and title list; the start-up routine sets these first.
  std::string sname;   // media-server host
  std::string apname;  // publishing application
  std::string cname;   // description of the published stream
  bool secure = false;  // encrypted RTMP wanted
  std::string get_tokench;
  std::vector<std::string> publishName_list_array;
  std::vector<std::string> publishName_list_data_array;
  double publishName_list_selectedIndex = 0;
  bool publishName_list_enabled = true;
  // Status of the most recent successful flush of the settings store; none before the first.
  std::optional<std::string> res;
};

}  // namespace vexa
