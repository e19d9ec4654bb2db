// The real PulseAudio capture path: a private sound server of the test's own (its sockets and
// state in a temporary folder, no user or system session touched), a null output whose monitor
// is offered as a microphone, and a tone played into it. The capture service must list that
// microphone by name, and our microphone must hear the tone through it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "media/capture_service.hpp"
#include "media/device_list.hpp"
#include "media/microphone_device.hpp"
#include "media/publisher.hpp"
#include "media_test_support.hpp"
#include "tests/support/child_process.hpp"

namespace vexa::media {
namespace {

constexpr const char* microphone_description = "VexaTestMicrophone";

std::optional<std::string> program_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// A 440 Hz tone at half of full scale, mono, 48 kHz, as raw samples.
void write_tone(const std::string& path, int seconds) {
  std::ofstream out(path, std::ios::binary);
  constexpr int rate = 48000;
  for (int i = 0; i < rate * seconds; ++i) {
    const auto sample = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * i / rate));
    out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
  }
}

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto daemon = program_path("pulseaudio");
    ASSERT_TRUE(daemon) << "no pulseaudio program (scripts/install-deps.sh installs it)";
    const std::string run = dir_.file("run");
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    socket_ = dir_.file("native");
    // Everything the server would look up lives in the temporary folder.
    env_ = {{"HOME", dir_.file("home")},
            {"XDG_RUNTIME_DIR", run},
            {"XDG_CONFIG_HOME", dir_.file("config")},
            {"PULSE_RUNTIME_PATH", run + "/pulse"},
            {"PULSE_STATE_PATH", dir_.file("state")},
            // Nor a session bus: there a second server (another test at once) would find the
            // first one's name taken and quit.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.file("no-bus")}};
    const std::vector<std::string> argv = {
        *daemon, "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
        "--use-pid-file=false", "--disallow-module-loading", "--log-target=stderr",
        "--load=module-null-sink sink_name=vexa_tone rate=48000 channels=1",
        // The monitor of an output is not a microphone; a source remapped from it is.
        std::string("--load=module-remap-source master=vexa_tone.monitor source_name=vexa_mic "
                    "source_properties=device.description=") +
            microphone_description,
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    ASSERT_TRUE(daemon_.start(argv, dir_.file("pulseaudio.log"), std::nullopt, env_));
    const bool ready =
        test::wait_until([&] { return !daemon_.running() || std::filesystem::exists(socket_); },
                         std::chrono::seconds(10));
    ASSERT_TRUE(ready && daemon_.running()) << "the private sound server did not start: "
                                            << test::read_text_file(dir_.file("pulseaudio.log"));
    // Our capture (libavdevice's pulse input) finds the server through the environment.
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    env_["PULSE_SERVER"] = "unix:" + socket_;
  }

  void TearDown() override {
    ::unsetenv("PULSE_SERVER");
    tone_.kill_now();
    if (daemon_.running()) {
      daemon_.signal(SIGTERM);
      daemon_.wait(std::chrono::seconds(5));
    }
  }

  void play_tone() {
    const std::string tone = dir_.file("tone.raw");
    if (!std::filesystem::exists(tone)) write_tone(tone, 10);
    const auto paplay = program_path("paplay");
    ASSERT_TRUE(paplay) << "pulseaudio-utils missing";
    ASSERT_TRUE(tone_.start({*paplay, "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                             "--device=vexa_tone", tone},
                            dir_.file("paplay.log"), std::nullopt, env_));
  }

  testing::TempDir dir_;
  std::string socket_;
  std::map<std::string, std::string> env_;
  test::ChildProcess daemon_;
  test::ChildProcess tone_;
};

TEST_F(PulseCapture, TheSourceIsListedByName) {
  const std::vector<DeviceEntry> listed = list_microphones();
  ASSERT_EQ(listed.size(), 1u)
      << "the output's own monitor is left out, the remapped source is listed";
  EXPECT_EQ(listed[0].name, microphone_description);
  EXPECT_EQ(listed[0].format, "pulse");
  EXPECT_EQ(listed[0].device, "vexa_mic");
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster());
  EXPECT_EQ(service.microphone_names(), std::vector<std::string>{microphone_description});
}

// The same source read by libavdevice's pulse input, and by its ALSA input through ALSA's
// PulseAudio plug-in (the way to ALSA on a machine without sound cards).
TEST_F(PulseCapture, TheToneIsHeardThroughEitherInput) {
  const std::pair<const char*, const char*> inputs[] = {{"pulse", "vexa_mic"},
                                                        {"alsa", "pulse:vexa_mic"}};
  for (const auto& [format, device] : inputs) {
    SCOPED_TRACE(format);
    testing::OwnerQueue owner;
    MicrophoneDevice mic(microphone_description, make_libav_audio_backend(format, device),
                         owner.poster(), std::make_shared<EchoReference>());
    mic.set_codec(platform::AudioCodec::speex);
    mic.set_silence_level(0);
    Publisher publisher(owner.poster());
    std::size_t audio_packets = 0;
    publisher.set_packet_handler(
        [&](const Packet& p) { audio_packets += p.kind == PacketKind::audio; });
    publisher.attach_microphone(&mic);

    // Nothing plays yet: the source is open and silent.
    owner.pump_until([&] { return audio_packets > 20; }, 5000);
    ASSERT_GT(audio_packets, 20u) << "no sound came from the source";
    owner.pump_for(300);
    EXPECT_LT(mic.activity_level(), 5);

    play_tone();
    int loudest = 0;
    owner.pump_until(
        [&] {
          loudest = std::max(loudest, mic.activity_level());
          return loudest > 30;
        },
        5000);
    EXPECT_GT(loudest, 30) << "the tone played into the output did not reach the microphone";
    publisher.attach_microphone(nullptr);
    tone_.kill_now();
  }
}

}  // namespace
}  // namespace vexa::media
