#pragma once
// The end of the link to the media server and the way back: the teardown releases every
// connection, stream and shared object and resets the broadcast screen; two 3000 ms checks
// follow a loss: the closing message, and a new sign-in while a broadcast is wanted.

namespace vexa {

class App;

class Teardown {
 public:
  explicit Teardown(App& app) : app_(app) {}

  // Tolerates every object being absent already.
  void ns_close_reject();
  void network_close_text();  // tick of network_close_text_ID
  void next_paramater_set();  // tick of next_paramater_set_ID

 private:
  void release_views_and_streams();
  void hide_remote_assist();
  void stop_timers();
  void reset_controls();
  void unlock_settings();

  App& app_;
};

}  // namespace vexa
