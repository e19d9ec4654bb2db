/*
 * Fans one start-up call out to the subsystem's objects; the settings store gets none.
 */
#include "account/account.hpp"

#include "core/app.hpp"

namespace vexa {

void AccountBehaviours::wire() {
  login.wire();
  title_picker.wire();
  rights.wire();
  transcoder_address.wire();
}

}  // namespace vexa
