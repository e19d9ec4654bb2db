#pragma once
// Remote assistance: shared-object channels, commands, instructor controls, return video, position
// map: the behaviour objects of this subsystem, owned by App.

#include "assist/channels.hpp"
#include "assist/commands.hpp"
#include "assist/controls.hpp"
#include "assist/platform_census.hpp"
#include "assist/position_map.hpp"
#include "assist/return_video.hpp"

namespace vexa {

class App;

struct AssistBehaviours {
  explicit AssistBehaviours(App& app) : app(app) {}
  App& app;

  Channels channels{app};
  PlatformCensus census{app};
  Commands commands{app};
  Controls controls{app};
  ReturnVideo return_video{app};
  PositionMap map{app};

  // Start-up step 27: attaches the instructor's controls, the position button, the share
  // window's two lists and the two timers of this subsystem, installs the send handlers of
  // `my_myRemoteSO`, and offers the arrow reset, the map close, the channel caption and "a
  // return stream plays" to the core and the capture, and the join of the five objects and the
  // closing of the return video to the server link.
  void wire();
};

}  // namespace vexa
