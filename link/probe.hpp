#pragma once
// The protocol and port probe: after each sign-in, a direct and a tunnelled connection to the
// media application on the two media ports, started 0, 3000, 4500 and 6000 ms after the probe
// begins; the first that answers fills the two URI fields and signs the screen in, a later
// one overwrites it. Before a route is found any failure closes every probe connection; after,
// the failure of another probe connection ends only that one.
// With `secure`, RTMPS on rtmps_port comes first. A certificate that fails the check, or a
// verified server's refusal, ends the probe; only where no TLS server answered at all do the
// four (rtmpe) steps follow, and the status line then says the server is not verified: RTMPE
// alone does not authenticate it.

#include <array>
#include <functional>

#include "core/link_state.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
class MainScreen;

class Probe {
 public:
  Probe(Context& ctx, LinkState& own, MainScreen& main_screen)
      : ctx_(ctx), own_(own), main_screen_(main_screen) {}

  // Installation settings: the two media-server ports, the direct one first, and the RTMPS port.
  void take_ports(std::array<int, 2> rtmp_ports, int rtmps_port) {
    own_.rtmp_ports = rtmp_ports;
    own_.rtmps_port = rtmps_port;
  }

  // Schemes from `secure`, then step 1 (with `secure`: the RTMPS step first). The end of the
  // sign-in road calls it.
  void portscan();
  void portscan_secure();  // RTMPS to sname on rtmps_port; its failure starts step 1
  void portscan0();        // step 1: direct scheme, first port
  void portscan2();        // step 2: direct scheme, second port (tick of portscan_ID2)
  void portscan3();        // step 3: tunnelled scheme, second port (tick of portscan_ID3)
  void portscan5();        // step 4: tunnelled scheme, first port (tick of portscan_ID5)

  // Each step's status handler; `from` is the connection the status came from, which may be one
  // the step has let go of since.
  void ncOnStatus0(const platform::RtmpStatus& status, const platform::RtmpConnection* from);
  void ncOnStatus2(const platform::RtmpStatus& status, const platform::RtmpConnection* from);
  void ncOnStatus4(const platform::RtmpStatus& status, const platform::RtmpConnection* from);
  void ncOnStatus1(const platform::RtmpStatus& status, const platform::RtmpConnection* from);
  void ncOnStatusS(const platform::RtmpStatus& status);

  // Closes and clears every probe connection and says so in the status line.
  void port_nc_close();
  // Back to idle (connecting, logging out): every probe connection closed and cleared, and the
  // steps not started yet never start, so no late success signs the screen in again.
  void close_probe_connections();

  // Heard after each accepted success (the headless client presses connect with it).
  std::function<void()> on_found;

 private:
  void start_step(int step);
  void on_status(int step, const platform::RtmpStatus& status,
                 const platform::RtmpConnection* from);
  void accept(int step, const platform::RtmpConnection* from);
  void drop(int step, const platform::RtmpConnection* from);
  void show_found(const std::string& url, const std::string& url_r, const std::string& scheme,
                  int port);
  void close_all();

  Context& ctx_;
  LinkState& own_;
  MainScreen& main_screen_;
  // The connection of the route found last; null while none is found.
  const platform::RtmpConnection* found_ = nullptr;
  bool secure_found_ = false;  // the RTMPS step was accepted: its closure is a closure
  int secure_attempt_ = 0;
  bool unverified_ = false;  // rtmpe took over from rtmps: what it finds proved nothing
};

}  // namespace vexa
