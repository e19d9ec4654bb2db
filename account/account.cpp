#include "account/account.hpp"

#include "core/app.hpp"

namespace vexa {

void AccountBehaviours::wire() {
  login.wire();
  title_picker.wire();
  rights.wire();
  transcoder_address.wire();
  // A test may have put its own recorder there first.
  if (!app.core.seams.paramater_set)
    app.core.seams.paramater_set = [this] { login.paramater_set(); };
}

}  // namespace vexa
