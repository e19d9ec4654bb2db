#pragma once
// Sharing: the share window and its links: the fields of the shared application state that this
// subsystem owns. Field names are the shared vocabulary; unset numbers are NaN (see
// core/values.hpp).

#include <string>

#include "core/values.hpp"

namespace vexa {

struct ShareState {
  std::string play_url;             // the last link handed on
  double unix_time = unset_number;  // expiry of that link, seconds since 1970
};

}  // namespace vexa
