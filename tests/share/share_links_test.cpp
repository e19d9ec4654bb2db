// The link values and the escaping rule, as pure functions of their inputs.

#include "share/share_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

// The base case the remote assist tests vary: a whole second of clock time, 60 minutes and channel
// 2.
ShareInputs remote_assist_inputs() {
  ShareInputs in;
  in.kind = LinkKind::remote_assist;
  in.now_ms = 1'700'000'000'000.0;
  in.limit_minutes = 60;
  in.user_name = "alice";
  in.server_address = "h.example";
  in.channel_index = 2;
  return in;
}

// The expiry is the clock in seconds plus the limit: 1,700,000,000 + 60 * 60 = 1,700,003,600. The
// link's p value is the text in Base64, so a change to the text changes both.
TEST(ShareLinks, RemoteAssistLinkCarriesChannelAndExpiry) {
  const ShareLink link = make_share_link(remote_assist_inputs());
  EXPECT_EQ(link.text, "tokench=2&e=1700003600");
  EXPECT_EQ(link.link,
            "http://h.example/_vexa_standard/tools/loupex/?p=dG9rZW5jaD0yJmU9MTcwMDAwMzYwMA==");
  EXPECT_EQ(link.subject, "alice方からリモート接続用アドレスのご連絡");
  EXPECT_DOUBLE_EQ(link.expiry_s, 1700003600);
}

// The 999 ms are dropped, not rounded up: 1,700,000,000 + 30 * 60 = 1,700,001,800. Rounding to the
// nearest second would end in 801.
TEST(ShareLinks, ExpiryCountsWholeSecondsRoundedDown) {
  auto in = remote_assist_inputs();
  in.now_ms = 1'700'000'000'999.0;
  in.limit_minutes = 30;
  EXPECT_EQ(make_share_link(in).text, "tokench=2&e=1700001800");
}

// The "MP4:" of the label shows up in the subject, while c takes stream_name as given.
TEST(ShareLinks, ViewerLinkOfAnMp4TitleKeepsThePlainStreamName) {
  ShareInputs in;
  in.kind = LinkKind::viewer;
  in.now_ms = 1'700'000'000'000.0;
  in.limit_minutes = 60;
  in.apikey = "K3y";
  in.stream_name = "demo";
  in.secure_choice = "0";
  in.title_label = "MP4:Demo";
  in.server_address = "h.example";
  const ShareLink link = make_share_link(in);
  EXPECT_EQ(link.text, "a=K3y&c=demo&s=0&e=1700003600");
  EXPECT_EQ(
      link.link,
      "http://h.example/_vexa_standard/tools/flvplay/?p=YT1LM3kmYz1kZW1vJnM9MCZlPTE3MDAwMDM2MDA=");
  EXPECT_EQ(link.subject, "MP4:Demoライブのご案内");
}

// Text outside ASCII is escaped byte by byte in UTF-8, so each Japanese character here becomes
// three %XX groups, and a line break becomes %0A.
TEST(ShareEscape, KeepsOnlyLettersDigitsAndItsSevenMarks) {
  EXPECT_EQ(escape_share_text("AZaz09@*_+-./"), "AZaz09@*_+-./");
  // Every other printable ASCII character.
  EXPECT_EQ(escape_share_text(" !\"#$%&'(),:;<=>?[\\]^`{|}~"),
            "%20%21%22%23%24%25%26%27%28%29%2C%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D%7E");
  EXPECT_EQ(escape_share_text("一行目\n二行目\r\t"),
            "%E4%B8%80%E8%A1%8C%E7%9B%AE%0A%E4%BA%8C%E8%A1%8C%E7%9B%AE%0D%09");
  EXPECT_EQ(escape_share_text("ライブ"), "%E3%83%A9%E3%82%A4%E3%83%96");
}

// This rule is looser than escape_share_text: "=", "@", ":" and "?" stay, while "&", "#", "%" and
// the space are escaped.
TEST(ShareEscape, MailValuesCannotAddFieldsOrCutTheLink) {
  // A title with "&", "#" or "%" stays one subject value.
  EXPECT_EQ(escape_mailto_value("A&cc=x@y.example#z 100%"), "A%26cc=x@y.example%23z%20100%25");
  // The link itself reads as typed.
  EXPECT_EQ(escape_mailto_value("http://h.example/_vexa_standard/tools/loupex/?p=dG9r+/=="),
            "http://h.example/_vexa_standard/tools/loupex/?p=dG9r+/==");
}

}  // namespace
}  // namespace vexa
