#pragma once
// Server link: media-server names, probe, connection, teardown and reconnect: the fields of the
// shared application state that this subsystem owns. Field names are the shared vocabulary; unset
// numbers are NaN (see core/values.hpp).

#include <array>
#include <memory>
#include <string>

#include "core/values.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct LinkState {
  // Installation setting: the two media-server ports the probe tries, the direct port first.
  // Tests and a developer without the right to bind port 80 run a local server on others.
  std::array<int, 2> rtmp_ports{1935, 80};
  // Installation setting: the RTMPS port the probe tries first with `secure`.
  int rtmps_port = 443;

  // Probe: the direct and the tunnelled scheme, the four probe connections in step order with
  // the publishing and receiving URI each one tried.
  using ConnectionPtr = std::unique_ptr<platform::RtmpConnection>;
  std::string protocol;
  std::string protocol_t;
  ConnectionPtr nc_0, nc_2, nc_4, nc_1;
  std::string nc_0_url, nc_2_url, nc_4_url, nc_1_url;
  std::string nc_0_url_r, nc_2_url_r, nc_4_url_r, nc_1_url_r;
  // With `secure`, the RTMPS connection tried before the four steps (verified TLS), and its URIs.
  ConnectionPtr nc_s;
  std::string nc_s_url, nc_s_url_r;

  // The publishing connection and the methods the server may call on it (`callSuccess`).
  ConnectionPtr nc;
  platform::RtmpClientHandlers obj_ncclient;
  std::string conectionid;         // handed to callSuccess by the media server
  bool connectGPS_cansel = false;  // the user refused the position permission
};

}  // namespace vexa
