/*
 * Runs one fuzz input through a started client on fake services and aborts as soon as an outcome
 * breaks a rule. In both entry points the first byte holds switches and the remaining bytes are
 * the text under test. That text is also parsed separately by parse_login_reply or
 * parse_launch_link, and the result decides which state and screen the client must show. The
 * scripted requests are answered in the order the client makes them: sign-in, rights, address,
 * then the probe connection. A check that a request is in flight therefore has to come before the
 * call that completes it.
 */
#include "controller_fuzz_entries.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/login_reply.hpp"
#include "core/launch_link.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/road_texts.hpp"
#include "tests/support/test_app.hpp"
#include "ui/input.hpp"

namespace vexa::fuzz {
namespace {

// Aborting ends the process, so a broken rule counts as a crash under libFuzzer and also stops a
// normal replay run. The detail is printed as a C string and ends at its first zero byte.
[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// Unlike assert, this stays active when NDEBUG is defined. The detail argument is built on each
// call, even when the check holds.
void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) broken(what, detail);
}

// The length is passed explicitly, so zero bytes inside the input stay part of the text.
std::string text_of(Input data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// A started client with every call into unbuilt subsystems counted.
struct Client {
  // Members are built in declaration order, and rtmp takes t.platform.events, so t has to stay
  // first.
  test::TestApp t;
  test::FakeRtmpService rtmp{t.platform.events};

  // The device text and the fake service are set before start(), so the client finds both from its
  // first step.
  explicit Client(bool android) {
    if (android) t.platform.os.set_device("Linux 5.10 (Android 13)");
    t.platform.services.rtmp = &rtmp;
    t.start();
  }
  // Probe connections made: the sign-in road ends in the probe's first step.
  int probes() const { return static_cast<int>(rtmp.connections().size()); }
  ui::Screen& screen() { return t.screen(); }
  State& state() { return t.state(); }
  std::string prompt() { return screen()["prompt"].text(); }
  // Finds the scripted double behind a loader held in the state, so that a test can inspect its
  // request and answer it by hand.
  test::ScriptedHttpClient& client(const std::unique_ptr<platform::HttpClient>& c) {
    return t.platform.http.client(c.get());
  }
  bool press(const char* path) { return ui::user_click(screen(), path); }
  void type(const std::string& user, const std::string& password) {
    auto& window = screen()["window_fast"];
    window["userId"].set_text(user);
    window["Passwordtext"].set_text(password);
  }
};

// A plain decimal integer, the one form whose channel position is certain.
std::optional<long long> plain_integer(const std::string& text) {
  // Twelve characters fit a long long whatever the digits. from_chars accepts a leading minus but
  // no plus or space, and the end check refuses a tail: "12" gives 12, while "12a" and "+1" give
  // nothing.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int xml_reply(Input data) {
  if (data.empty()) return 0;
  const std::uint8_t flags = data[0];
  // An input of one byte gives an empty reply, which is still run.
  const std::string reply = text_of(data.subspan(1));

  Client c(false);
  c.type("user", "pw");
  c.screen()["window_fast/server_url"].set_text("web.example");
  if (flags & 1) check(c.press("window_fast/rtmpe_check_mc"), "rtmpe toggle");
  if (flags & 2) check(c.press("window_fast/param_check_mc"), "remember toggle");
  check(c.press("window_fast/webconnec_mc"), "login button");
  auto& loader = c.client(c.state().loader);
  check(loader.in_flight(), "sign-in sent");
  loader.http_status(200);
  // Taken after the button press, so text written by the sending itself belongs to the starting
  // point.
  const std::string before = c.prompt();
  loader.complete(reply);
  c.t.platform.run_pending();

  const auto parsed = parse_login_reply(reply);
  auto& rights = c.client(c.state().TOKEN_SETINGloader);
  const auto& state = c.state();
  check(state.publishName_list_array.size() == state.publishName_list_data_array.size(),
        "title arrays differ");
  if (!parsed) {
    // Unreadable: nothing changes.
    check(c.prompt() == before, "unreadable reply changed the status line", c.prompt());
    check(state.publishName_list_array.empty(), "unreadable reply added titles");
    check(rights.loads() == 0, "unreadable reply went on");
    check(c.screen()["window_fast"].visible(), "unreadable reply hid the login window");
    return 0;
  }
  if (parsed->status != "ok") {
    // A refusal may leave the status line alone or show one of the known refusal texts, but no
    // other text.
    check(c.prompt() == before || test::road_texts::one_of(c.prompt(), test::road_texts::refusals),
          "refusal text", c.prompt());
    check(c.screen()["window_fast"].visible(), "refusal hid the login window");
    check(rights.loads() == 0, "refusal went on");
    check(!state.webconnec_retry_ID->running(), "refusal retried");
    return 0;
  }
  const std::size_t titles = state.publishName_list_array.size();
  // Only an upper bound: the client may list fewer titles than the reply has items.
  check(titles <= parsed->live_list.size(), "more titles than items");
  check(state.apikey == parsed->api_key, "account key");
  check(state.sname == ((flags & 1) ? parsed->host_secure : parsed->host), "media host");
  if (titles == 0) {
    check(c.screen()["error_msg"].visible(), "no titles without the error box");
    check(rights.loads() == 0, "no titles went on");
    check(c.probes() == 0, "no titles probed");
    return 0;
  }
  // The cast turns a negative index such as -1 into a huge value, so the one comparison below
  // catches both ends. It must precede the lookup that uses the index.
  const auto chosen = static_cast<std::size_t>(state.publishName_list_selectedIndex);
  check(chosen < titles, "chosen title outside the list");
  check(c.screen()["publishName_list_text"].text() == state.publishName_list_array[chosen],
        "shown title");
  check(rights.in_flight() && rights.loads() == 1, "rights asked once");
  // Without bit 2 the client is torn down while the rights request is still unanswered, which
  // exercises that path too.
  if (flags & 4) {
    rights.complete("true");
    auto& address = c.client(c.state().FFMPEG_URLloader);
    check(address.in_flight(), "address asked");
    address.complete("http://transcoder.example/");
    check(c.probes() == 1, "road ended in the probe");
  }
  return 0;
}

int launch_link(Input data) {
  if (data.empty()) return 0;
  const bool android = data[0] & 1;
  const std::string link = text_of(data.subspan(1));

  Client c(android);
  const std::string address_before = c.screen()["window_fast/server_url"].text();
  c.t.platform.lifecycle.launch(link);
  c.t.platform.run_pending();

  const auto items = parse_launch_link(link, android);
  const auto& state = c.state();
  const std::string address = c.screen()["window_fast/server_url"].text();
  if (!items) {
    check(state.get_tokench.empty(), "ignored link set the channel");
    check(address == address_before, "ignored link set the address");
  } else {
    // The two items differ when absent: a link without a channel leaves the channel empty, while
    // one without an address keeps the earlier address.
    check(state.get_tokench == items->tokench.value_or(""), "channel from the link",
          state.get_tokench);
    check(address == items->sname.value_or(address_before), "address from the link", address);
    for (const auto& value : {items->tokench, items->sname}) {
      check(!value || value->find('&') == std::string::npos, "an item kept a separator");
    }
  }
  check(c.t.platform.http.sent().empty(), "a launch link signed in");

  // The next sign-in uses the link's address and channel.
  c.type("user", "pw");
  check(c.press("window_fast/webconnec_mc"), "login button");
  auto& loader = c.client(c.state().loader);
  // With no address the sign-in must stop before any request, so there is nothing to answer and
  // the run ends here.
  if (address.empty()) {
    check(!loader.in_flight(), "sent without an address");
    check(c.prompt() == "サーバのアドレスを入力してください.", "empty address text", c.prompt());
    return 0;
  }
  check(loader.in_flight(), "sign-in sent");
  loader.http_status(200);
  // A fixed, accepted reply with one title, so the road goes on to the rights request whatever the
  // link held.
  loader.complete(
      "<r><status>ok</status><host>h</host><host_secure>h</host_secure><app>live_receiver</"
      "app><api_key>K</api_key>"
      "<num_lives>1</num_lives><live_list><item><l_title>t</l_title><s_name>s</s_name></item></"
      "live_list></r>");
  c.client(c.state().TOKEN_SETINGloader).complete("true");
  const auto& channels = c.screen()["mail_and_copy_window/remote_type"];
  const int selected = channels.selected_index();
  const auto count = static_cast<long long>(channels.items().size());
  check(selected >= 0 && selected < count, "channel outside the list", std::to_string(selected));
  // Only a channel within the list has a certain position. With five channels, "2" must select 2,
  // while "5" or "-1" only has to leave the selection inside the list.
  if (const auto n = plain_integer(state.get_tokench); n && *n >= 0 && *n < count) {
    check(selected == *n, "the link's channel was not chosen", state.get_tokench);
  }
  // The answer "error" must still lead to one probe connection, as the URL does in xml_reply.
  c.client(c.state().FFMPEG_URLloader).complete("error");
  check(c.probes() == 1, "road ended in the probe");
  return 0;
}

}  // namespace vexa::fuzz
