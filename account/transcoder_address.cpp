#include "account/transcoder_address.hpp"

#include <cctype>

#include "broadcast/publisher.hpp"
#include "core/context.hpp"
#include "core/web_service.hpp"
#include "link/probe.hpp"
#include "ui/element_names.hpp"

namespace vexa {
namespace {

bool is_web_address(const std::string& text) {
  std::string head = text.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

void TranscoderAddress::attach_client() {
  auto* client = ctx_.state.FFMPEG_URLloader.get();
  if (!client) return;
  client->on_complete = [this](const std::string& reply) { onFFMPEG_geturlloaded(reply); };
  client->on_io_error = [this](const std::string&) { onFFMPEG_getURL_IOError(); };
  // A TLS failure would otherwise leave the road stalled before the probe.
  client->on_security_error = [this](const std::string&) { onFFMPEG_getURL_IOError(); };
}

void TranscoderAddress::FFMPEG_transcoderurl_get() {
  auto* client = ctx_.state.FFMPEG_URLloader.get();
  if (!client) {
    onFFMPEG_getURL_IOError();
    return;
  }
  client->load(transcoder_address_request(ctx_.state.signed_in_address, ctx_.state.apikey,
                                          web_scheme(ctx_.state.secure)));
}

void TranscoderAddress::onFFMPEG_geturlloaded(const std::string& reply) {
  if (reply == "maintenance") {
    own_.FFMPEG_transcodeenabled = false;
    publisher_.transcoder_unavailable(9);
  } else if (reply == "error" || !is_web_address(reply)) {
    // An empty or non-web reply names no page the transcoder check could reach.
    own_.FFMPEG_transcodeenabled = false;
  } else {
    own_.transcoder_url = reply;
    own_.FFMPEG_transcodeenabled = true;
  }
  start_probe();
}

void TranscoderAddress::onFFMPEG_getURL_IOError() {
  own_.FFMPEG_transcodeenabled = false;
  start_probe();
}

void TranscoderAddress::start_probe() {
  // The link subsystem's protocol and port probe: app.link.probe.portscan0().
  probe_.portscan();
}

}  // namespace vexa
