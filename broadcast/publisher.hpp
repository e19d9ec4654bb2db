#pragma once
// The publish button `doPublish_mc` and everything one press starts or ends: the published
// stream with its metadata and devices, the locked settings, the drain of the send buffer at a
// stop with the message that tells why the broadcast ended, the automatic start and the screen
// lock of the glasses.

#include <optional>
#include <string>

#include "core/broadcast_state.hpp"
#include "core/publish_gate.hpp"
#include "platform/recording.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
class CaptureConfig;
class CapacityCheck;
class Transcoder;
class Statistics;
class Monitor;
class SendControl;
class FullScreen;
class SettingsWindow;

class Publisher final : public PublishGate {
 public:
  // Where the broadcast stands; the publish button shows it.
  enum class Phase {
    closed,    // no measured link: the button is passive
    ready,     // a press starts a broadcast
    on_air,    // a press stops it
    stopping,  // the stop drains what is queued
  };

  Publisher(Context& ctx, BroadcastState& own, CaptureConfig& config, CapacityCheck& capacity,
            Transcoder& transcoder, Statistics& stats, Monitor& monitor, SendControl& send_control,
            FullScreen& full_screen, SettingsWindow& settings_window)
      : ctx_(ctx),
        own_(own),
        config_(config),
        capacity_(capacity),
        transcoder_(transcoder),
        stats_(stats),
        monitor_(monitor),
        send_control_(send_control),
        full_screen_(full_screen),
        settings_window_(settings_window) {}

  Phase phase() const { return phase_; }
  void open_publishing() override;
  void close_publishing() override;

  // No broadcast is wanted any more (a disconnect or log-out by hand): none is resumed after a
  // loss, and the recording ends. The publisher is the one writer of `publish_encode`.
  void give_up();

  void publish();           // a press of the publish button
  void broadcaster_stop();  // the stop road
  void stopcounter();       // tick of the drain poll
  void stopPublish();       // completes a stop
  void nsPublishOnStatus(const platform::RtmpStatus& status);
  void auto_publish();
  void encoderlock_timer();
  void encoderlock();
  void encoderlock_other();
  void unencoderlock();
  // The teardown: the stream goes with its connection, so nothing is unpublished; devices and
  // status handler are let go and the object is dropped on a later turn.
  void forget_stream();

  // A capacity or transcoder failure: records the code and flag, and stops a running broadcast.
  void failure_report(int code);
  // The web service named no transcoder (maintenance): the flag and code, nothing stopped.
  void transcoder_unavailable(int code);
  // The automatic broadcast mode, as restored at sign-in or chosen in the share window.
  void set_auto_mode(bool automatic) { own_.publish_encode_fast_auto = automatic; }
  // The settings a broadcast locks, enabled again (at a stop, and by the teardown of the link).
  void unlock_settings();

 private:
  void enter(Phase phase);  // the one writer of the phase and of the button's state
  bool stopping_or_on_air() const { return phase_ == Phase::on_air || phase_ == Phase::stopping; }
  void start_road();
  void send_metadata();
  void lock_screen(bool with_mask);
  void publish_refused(const platform::RtmpStatus& status);
  // The local recording stopped by itself: the status line says so.
  void recording_stopped(platform::RecordingFault fault);

  Context& ctx_;
  BroadcastState& own_;
  CaptureConfig& config_;
  CapacityCheck& capacity_;
  Transcoder& transcoder_;
  Statistics& stats_;
  Monitor& monitor_;
  SendControl& send_control_;
  FullScreen& full_screen_;
  SettingsWindow& settings_window_;
  // The start message waits for the server's "NetStream.Publish.Start": a refused publish is
  // never announced as on air.
  std::optional<std::string> start_message_;
  std::optional<std::string> recording_message_;  // waits for the start message
  // The server refused the stream: nothing queued on it will ever be sent.
  bool refused_ = false;
  int drain_ticks_ = 0;
  Phase phase_ = Phase::closed;
};

}  // namespace vexa
