#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder address: the fields of the shared application state that this subsystem owns.
// Field names are the shared vocabulary; unset numbers are NaN (see core/values.hpp).

#include "core/values.hpp"

namespace vexa {

struct AccountState {
};

}  // namespace vexa
