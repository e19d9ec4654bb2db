// Two real clients, headless, paired on one channel of the devserver: each finds the other and
// plays the other's stream; the instructor's arrow lights the field user's indicator, a typed
// text arrives, the pointer slot moves the field user's icon, and the field user's position
// (its synthetic walk) reaches the instructor, whose position button loads the map of it from
// the devserver. After each command the field user's screen-model state (its --dump) is printed.

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/qt/desktop/position_sensor.hpp"
#include "tests/support/e2e_session.hpp"
#include "ui/element_names.hpp"

namespace vexa::test::e2e {
namespace {

using namespace std::chrono_literals;

// The map key of the devserver and of the instructor's installation settings (39 characters).
constexpr const char* map_key = "MapKey0123456789abcdefghijklmnopqrstuvw";

// The part of the field user's screen the instructor's commands change.
void print_field_state(const std::string& after, const json& elements) {
  std::cout << "--- field user's screen model after " << after << "\n";
  for (const auto& [path, element] : elements.items()) {
    for (const char* prefix : {"prompt", "Arrow_mc", "remote_pointer_mat_r", "remote_text_r",
                               "videoremote", "remotemoni_mat"}) {
      if (path.rfind(prefix, 0) == 0) {
        std::cout << path << " " << element.dump() << "\n";
        break;
      }
    }
  }
}

// The centres of the maps the devserver drew at or after byte `from` of its log
// ("map: LAT,LON WxH").
std::vector<std::pair<double, double>> map_centres(const Devserver& server, std::size_t from) {
  std::vector<std::pair<double, double>> out;
  const std::string log = server.log();
  std::istringstream lines(from < log.size() ? log.substr(from) : "");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("map: ", 0) != 0) continue;
    const std::string centre = line.substr(5, line.find(' ', 5) - 5);
    const auto comma = centre.find(',');
    double lat = 0, lon = 0;
    if (comma == std::string::npos ||
        std::from_chars(centre.data(), centre.data() + comma, lat).ec != std::errc{} ||
        std::from_chars(centre.data() + comma + 1, centre.data() + centre.size(), lon).ec !=
            std::errc{}) {
      continue;
    }
    out.emplace_back(lat, lon);
  }
  return out;
}

TEST(AssistEndToEnd, TwoClientsPairOnOneChannelAndTheInstructorSteersTheFieldUser) {
  // The server link's connect button, the broadcast's publish button and the instructor's two
  // commands this drives.
  ASSERT_EQ(
      unanswered_clicks({"connectButton_mc", "doPublish_mc", "remote_pointer_l", "remote_gps_msg"}),
      "");
  ASSERT_TRUE(client_has_option(VEXA_CLIENT, "--rtmp-ports")) << "the client has no --rtmp-ports";

  WorkDir dir("assist");
  ASSERT_FALSE(dir.path().empty());
  const std::vector<int> ports = {free_loopback_port(), free_loopback_port()};
  const json config = {
      {"web", {{"map_key", map_key}}},
      {"media",
       {{"monitor_key", "ABCDEFGHIJ0123456789"},
        {"applications", {{{"publish", "live_receiver"}}}}}},
      {"accounts",
       {{{"user", "genba"},
         {"password", "pw-genba"},
         {"account_key", "KEYG"},
         {"titles", {{{"l_title", "現場"}, {"s_name", "genba_s"}}}}},
        {{"user", "shidou"},
         {"password", "pw-shidou"},
         {"account_key", "KEYS"},
         {"titles", {{{"l_title", "指導"}, {"s_name", "shidou_s"}}}}}}},
  };
  Devserver server(dir.path(), VEXA_DEVSERVER, config, ports);
  ASSERT_TRUE(server.start()) << server.log();

  Client field(dir.path(), VEXA_CLIENT, "field"), instructor(dir.path(), VEXA_CLIENT, "instructor");
  for (Client* c : {&field, &instructor}) {
    // Channel entry 1 (taken when the service grants remote assistance), no glasses; the map
    // service is the devserver.
    fs::create_directories(c->record_path().parent_path());
    std::ofstream(c->record_path())
        << json{{"remote_type_data", "1"}, {"grass_type_data", "0"}}.dump();
    std::ofstream(c->record_path().parent_path() / "install.json") << json{
        {"map_service_address", "http://" + server.address()},
        {"map_image_key", map_key}}.dump();
  }
  const auto args = [&](const std::string& user) {
    return std::vector<std::string>{"--server",
                                    server.address(),
                                    "--user",
                                    user,
                                    "--password-stdin",
                                    "--rtmp-ports",
                                    std::to_string(ports[0]) + "," + std::to_string(ports[1])};
  };
  // The field user walks the synthetic position; the instructor has whatever the machine has.
  auto field_args = args("genba");
  field_args.push_back("--synthetic-devices");
  ASSERT_TRUE(field.start(field_args, "pw-genba\n"));
  ASSERT_TRUE(instructor.start(args("shidou"), "pw-shidou\n"));

  // Each connects when the probe has found the way, and broadcasts when the speed test is done.
  json f, i;
  for (Client* c : {&field, &instructor}) {
    json e;
    ASSERT_TRUE(c->wait_for_dump(
        [](const json& d) {
          return visible(d, "connectButton_mc") &&
                 element_state(d, el::connectButton_mc) == el::connectButton_mc.connection.name;
        },
        30s, e))
        << e["prompt"] << "\n"
        << c->log();
    c->send("0 click connectButton_mc\n");
  }
  for (Client* c : {&field, &instructor}) {
    json e;
    ASSERT_TRUE(c->wait_for_dump(
        [](const json& d) {
          return element_state(d, el::doPublish_mc) == el::doPublish_mc.broadcast_start.name;
        },
        60s, e))
        << e["prompt"] << "\n"
        << c->log();
    c->send("0 click doPublish_mc\n");
  }

  // Each finds the other on the channel and plays the other's stream.
  const auto plays_peer = [](const json& e) {
    return visible(e, "remotemoni_mat") &&
           e["prompt"]["text"].get<std::string>().find("のストリームに接続できました.") !=
               std::string::npos;
  };
  ASSERT_TRUE(field.wait_for_dump(plays_peer, 60s, f)) << f["prompt"] << "\n"
                                                       << field.log() << "\n--- devserver\n"
                                                       << server.log();
  ASSERT_TRUE(instructor.wait_for_dump(plays_peer, 30s, i)) << i["prompt"] << "\n"
                                                            << instructor.log();
  EXPECT_EQ(f["prompt"]["text"], "shidou_ch01のストリームに接続できました.");
  EXPECT_EQ(i["prompt"]["text"], "genba_ch01のストリームに接続できました.");
  print_field_state("pairing", f);

  // The instructor takes the return video full screen.
  instructor.send("0 over remotemoni_mat\n0 click remote_video_fps_bft_view/fullscreen_bt\n");
  ASSERT_TRUE(instructor.wait_for_dump([](const json& e) { return visible(e, "remote_stop_move"); },
                                       10s, i))
      << instructor.log();

  instructor.send("0 click remote_stop_move/Right\n");
  EXPECT_TRUE(field.wait_for_dump(
      [](const json& e) { return visible(e, "Arrow_mc/stop_right_enter"); }, 10s, f));
  print_field_state("the right arrow", f);

  const std::string words = "右の棚を見てください <b>今</b>";
  instructor.send("0 click remote_text_mc\n0 text remote_text_s/remote_text_s_input " + words +
                  "\n0 click remote_text_s/sendbt\n");
  EXPECT_TRUE(
      field.wait_for_dump([&](const json& e) { return e["prompt"]["text"] == words; }, 10s, f));
  EXPECT_EQ(f["remote_text_r"]["text"], words);
  print_field_state("a text", f);

  // Large pointer on, then dragged by (100, 50) from the top-left corner of the pad.
  constexpr const char* icon = "remote_pointer_mat_s/remote_pointer_icon";
  instructor.send(std::string("0 click remote_pointer_l\n0 down ") + icon + " 10 10\n0 move " +
                  icon + " 110 60\n0 up " + icon + " 10 10\n");
  const auto pointer_at = [](const json& e) {
    const auto& g = e["remote_pointer_mat_r/remote_pointer_icon"]["geometry"];
    return visible(e, "remote_pointer_mat_r") && g[0] == 100 && g[1] == 50;
  };
  EXPECT_TRUE(field.wait_for_dump(pointer_at, 10s, f))
      << f["remote_pointer_mat_r/remote_pointer_icon"];
  print_field_state("the pointer", f);

  // The field user's position arrives (its sensor reports every 10 s): the position button
  // turns "on"; pressing it loads the map of that position from the devserver.
  ASSERT_TRUE(instructor.wait_for_dump(
      [](const json& e) {
        return visible(e, "remote_gps_msg") &&
               element_state(e, el::remote_gps_msg) == el::remote_gps_msg.on.name;
      },
      40s, i))
      << i["remote_gps_msg"] << "\n"
      << instructor.log();
  const std::size_t before_map = server.mark();
  instructor.send("0 click remote_gps_msg\n");
  ASSERT_TRUE(server.wait_for("map: ", 10s, before_map)) << server.log() << "\n"
                                                         << instructor.log();
  // Each map (a new position while it is open reloads it) is of a point of the field user's
  // walk: n steps north-east of its start, n the seconds it has walked.
  const auto centres = map_centres(server, before_map);
  ASSERT_FALSE(centres.empty()) << server.log();
  for (const auto& [lat, lon] : centres) {
    const double north = lat - platform::qt::synthetic_start_latitude;
    const double east = lon - platform::qt::synthetic_start_longitude;
    EXPECT_GE(north, -1e-9);
    EXPECT_LT(north, 600 * platform::qt::synthetic_step_degrees);
    EXPECT_NEAR(north, east, 1e-6);
    std::cout << std::setprecision(9) << "--- the instructor's map: centre " << lat << "," << lon
              << "\n";
  }

  EXPECT_EQ(instructor.quit(), 0);
  EXPECT_EQ(field.quit(), 0);
}

}  // namespace
}  // namespace vexa::test::e2e
