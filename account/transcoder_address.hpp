#pragma once
// The transcoder address asked for after the remote-assist rights; its answer ends the road to
// the protocol probe.

#include <string>

namespace vexa {

struct Context;
class Publisher;
struct AccountState;
class Probe;

class TranscoderAddress {
 public:
  TranscoderAddress(Context& ctx, AccountState& own, Publisher& publisher, Probe& probe)
      : ctx_(ctx), own_(own), publisher_(publisher), probe_(probe) {}

  // Attaches the handlers to FFMPEG_URLloader, in the start-up step that makes it.
  void attach_client();

  void FFMPEG_transcoderurl_get();
  void onFFMPEG_geturlloaded(const std::string& reply);
  void onFFMPEG_getURL_IOError();

 private:
  void start_probe();

  Context& ctx_;
  AccountState& own_;
  Publisher& publisher_;
  Probe& probe_;
};

}  // namespace vexa
