#pragma once
// The transcoder address asked for after the remote-assist rights; its answer ends the road to
// the protocol probe.

#include <string>

namespace vexa {

class App;

class TranscoderAddress {
 public:
  explicit TranscoderAddress(App& app) : app_(app) {}

  // Attaches the handlers to FFMPEG_URLloader (start-up, once the client exists).
  void wire();

  void FFMPEG_transcoderurl_get();
  void onFFMPEG_geturlloaded(const std::string& reply);
  void onFFMPEG_getURL_IOError();

 private:
  void start_probe();

  App& app_;
};

}  // namespace vexa
