#pragma once
// The text formats of the controls, applied by kind of control; may run at any time.

#include "core/context.hpp"

namespace vexa {

void fontsize(Context& ctx);

}  // namespace vexa
