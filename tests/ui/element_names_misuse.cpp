// Compiled, not run: each CASE is a misuse of the checked screen names that must not compile
// (the build's tests compile each one and expect the compiler's error); without a CASE the file
// shows the intended uses compile.
#include "ui/element_names.hpp"
#include "ui/screen.hpp"

namespace vexa {

void uses(ui::Screen& s) {
#if !defined(CASE)
  s[el::window3.cameradevice].set_enabled(false);
  s.set_state(el::doPublish_mc.broadcast_stop);
  const bool same = s.state(el::doPublish_mc) == el::doPublish_mc.broadcast_start;
  (void)same;
#elif CASE == 1  // a misspelt element
  s[el::doPublish_mcc].set_visible(true);
#elif CASE == 2  // a misspelt state
  s.set_state(el::doPublish_mc.broadcast_stopp);
#elif CASE == 3  // one element's state compared with another's
  const bool same = s.state(el::doPublish_mc) == el::doSubscribe_mc.option;
  (void)same;
#elif CASE == 4  // a state given as a string
  s.set_state("broadcast_stop");
#elif CASE == 5  // a child of another element
  s[el::window3.userId].set_visible(true);
#endif
}

}  // namespace vexa
