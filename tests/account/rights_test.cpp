// After a sign-in: the remote-assist rights, then the transcoder address, then the probe.

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Fixture for the steps after an accepted sign-in: the rights request, the transcoder address
// request, then the probe. The tests answer one client at a time and look at the share window, the
// state and the probe count after each answer, because a step begins only once the one before it
// has been answered, whether by a reply or an error.
class RightsTest : public SignInTest {
 protected:
  void start_with_lists() {
    auto& window = screen()[el::mail_and_copy_window];
    // "NO" takes index 0, so channel n sits at index n, which lets the tests compare a channel
    // number with the selected index directly. Both lists are filled before start().
    window[el::mail_and_copy_window.remote_type].set_items(
        {{"NO", "NO"}, {"CH1", "1"}, {"CH2", "2"}, {"CH3", "3"}});
    window[el::mail_and_copy_window.grass_type].set_items(
        {{"NO", "NO"}, {"EMBT30", "EMBT30"}, {"EMBT35", "EMBT35"}});
    start();
  }
  ui::Element& share(const char* name) { return screen()[el::mail_and_copy_window][name]; }
};

TEST_F(RightsTest, GrantedRightsChooseTheLinkChannelThenTheStoredOneThenTheFirst) {
  struct Case {
    const char* link_channel;  // "" when no launch link gave one
    std::optional<platform::StoredValue> stored;
    int selected;
  };
  using platform::StoredValue;
  // A link channel that is not empty wins over the stored one even when it is unusable: "x" gives
  // 0 and does not fall back to the stored "1". "9" exceeds the four entries, so the selection
  // stays at the 0 set below. A stored number works like stored text.
  const Case cases[] = {
      {"2", StoredValue(std::string("1")), 2},
      {"", StoredValue(std::string("1")), 1},
      {"", StoredValue(3.0), 3},
      {"", std::nullopt, 0},
      {"x", StoredValue(std::string("1")), 0},  // not a number
      {"", StoredValue(std::string("")), 0},
      {"9", std::nullopt, 0},  // outside the list: the selection stays
  };
  for (const Case& c : cases) {
    make();
    if (c.stored)
      platform().record.preload(
          {{"remote_type_data", *c.stored}, {"grass_type_data", std::string("2")}});
    start_with_lists();
    // Disabled first, so that the enabled state checked later can only come from the granted
    // rights.
    share("remote_type").set_enabled(false);
    share("remote_type").set_selected_index(0);
    state().get_tokench = c.link_channel;
    sign_in(ok_reply(two_titles));
    EXPECT_FALSE(address_client().in_flight());  // one after the other
    rights_client().complete("true");
    EXPECT_EQ(share("remote_type").selected_index(), c.selected) << c.link_channel;
    EXPECT_TRUE(share("remote_type").enabled());
    EXPECT_TRUE(share("broadcaster_url_bt").enabled());
    EXPECT_TRUE(screen()[el::loupex_title_mc].visible());
    EXPECT_EQ(share("grass_type").selected_index(), c.stored ? 2 : 0);
    EXPECT_EQ(link_choice(), "broadcaster");
    EXPECT_TRUE(address_client().in_flight());
  }
}

TEST_F(RightsTest, RefusedRightsTurnRemoteAssistanceOff) {
  for (bool io_error : {false, true}) {
    // Only the reply "true" grants the rights. "error", "false", "maintenance" and an empty reply
    // are all treated as a refusal.
    for (const char* reply : {"maintenance", "error", "false", ""}) {
      make();
      // A stored channel must not survive the refusal: the selection has to return to "NO" at
      // index 0.
      platform().record.preload({{"remote_type_data", std::string("2")}});
      start_with_lists();
      sign_in(ok_reply(two_titles));
      if (io_error) {
        rights_client().io_error();
      } else {
        rights_client().complete(reply);
      }
      EXPECT_EQ(share("remote_type").selected_index(), 0) << reply;
      EXPECT_EQ(share("remote_type").selected_item()->data, "NO");
      EXPECT_FALSE(share("remote_type").enabled());
      EXPECT_FALSE(share("broadcaster_url_bt").enabled());
      EXPECT_EQ(link_choice(), "player");
      // A refusal does not end the road; the transcoder address is requested all the same.
      EXPECT_TRUE(address_client().in_flight());
      // An I/O error carries no reply text, so the other replies would just repeat this case.
      if (io_error) break;
    }
  }
}

TEST_F(RightsTest, TheTranscoderAddressDecidesWhetherMp4TitlesCanBeConverted) {
  struct Case {
    const char* reply;  // nullptr: an I/O error
    bool enabled;
    double error_code;
    std::string url;
  };
  // Only a web address turns conversion on. "maintenance" is the one reply that sets error code 9
  // and the transcoder_erro flag; the other failures leave the code at 0. The url stays empty in
  // every failing row.
  const Case cases[] = {
      {"https://tr.example/transcoder.php", true, 0, "https://tr.example/transcoder.php"},
      {"error", false, 0, ""},
      {"maintenance", false, 9, ""},
      {"", false, 0, ""},                    // no address at all
      {"file:///etc/passwd", false, 0, ""},  // not a web page
      {nullptr, false, 0, ""},
  };
  for (const Case& c : cases) {
    make();
    start_with_lists();
    state().transcoder_erro = false;
    sign_in(ok_reply(two_titles));
    rights_client().complete("true");
    EXPECT_EQ(address_client().last_request().url,
              "http://web.example/_vexa_standard/tools/transcoder/geturl.php?a=KEY1");
    // The probe has to wait for the address reply. After it, every row ends in exactly one probe,
    // whatever the reply was.
    EXPECT_EQ(probes(), 0);
    if (c.reply) {
      address_client().complete(c.reply);
    } else {
      address_client().io_error();
    }
    EXPECT_EQ(state().FFMPEG_transcodeenabled, c.enabled) << (c.reply ? c.reply : "I/O error");
    EXPECT_EQ(state().FFMPEG_transcode_error, c.error_code);
    EXPECT_EQ(state().transcoder_erro, c.error_code == 9);
    EXPECT_EQ(state().transcoder_url, c.url);
    EXPECT_EQ(probes(), 1);
  }
}

// Neither follow-up service is needed to go on: with both failing, remote assistance and
// conversion are off, yet the probe still runs.
TEST_F(RightsTest, AnUnreachableServiceAfterSignInStillLeadsToTheProbe) {
  start_with_lists();
  sign_in(ok_reply(two_titles));
  rights_client().io_error();
  address_client().security_error();
  EXPECT_EQ(link_choice(), "player");
  EXPECT_EQ(probes(), 1);
  EXPECT_FALSE(share("remote_type").enabled());
  EXPECT_FALSE(state().FFMPEG_transcodeenabled);
  // A TLS failure of the rights request counts as a refusal too.
  sign_in(ok_reply(two_titles));
  rights_client().security_error();
  EXPECT_TRUE(address_client().in_flight());
}

TEST_F(RightsTest, EachSignInRunsTheRoadOnceInOrder) {
  start_with_lists();
  sign_in(ok_reply(two_titles));
  answer_road("true", "error");
  EXPECT_EQ(link_choice(), "broadcaster");
  EXPECT_EQ(probes(), 1);
  // The first probe connection fails, so the next road's probe step has its slot free.
  rtmp->connection(0).status(platform::rtmp_code::connect_failed);
  sign_in(ok_reply(two_titles));
  answer_road("maintenance", "https://tr.example/t.php");
  EXPECT_EQ(link_choice(), "player");
  EXPECT_EQ(probes(), 2);
  const std::vector<std::string> road = {
      "http://web.example/_vexa_standard/_api_apps/mobile.php",
      "http://web.example/_vexa_standard/tools/transcoder/"
      "getremote.php?a=KEY1&i=%E5%B1%B1%E7%94%B0%26%E5%A4%AA%E9%83%8E",
      "http://web.example/_vexa_standard/tools/transcoder/geturl.php?a=KEY1",
  };
  // Two full rounds in sequence, six addresses in all. Comparing the whole list catches a request
  // that is missing, repeated or out of order on any of the clients.
  std::vector<std::string> expected = road;
  expected.insert(expected.end(), road.begin(), road.end());
  EXPECT_EQ(sent_urls(), expected);
}

}  // namespace
}  // namespace vexa::test
