/*
 * Checks how the text of a sign-in reply becomes a record of plain strings, or nothing at all.
 * Accepted replies keep each value as text, including the count and the MP4 flag, and title_label
 * then builds the label shown from one title. Malformed text, and any reply with a DOCTYPE, gives
 * nullopt instead of a partly filled record.
 */
#include "core/login_reply.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(LoginReplyTest, ReadsTheIdentityAndTitles) {
  // The blanks around the first "ok" are trimmed away, and a CDATA section gives its text with the
  // angle brackets intact.
  const auto reply = parse_login_reply(R"(<?xml version="1.0" encoding="UTF-8"?>
<response>
  <status> ok </status>
  <host>media.example.jp</host><host_secure>secure.example.jp</host_secure>
  <app>live_receiver</app><api_key>K1</api_key><num_lives>2</num_lives>
  <live_list>
    <item><l_title>朝の&amp;会議</l_title><s_name>s1</s_name><is_live_mp4>false</is_live_mp4></item>
    <item><l_title><![CDATA[<夜>]]></l_title><s_name>s2</s_name><is_live_mp4>true</is_live_mp4></item>
  </live_list>
</response>)");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, "ok");
  EXPECT_EQ(reply->host, "media.example.jp");
  EXPECT_EQ(reply->host_secure, "secure.example.jp");
  EXPECT_EQ(reply->app, "live_receiver");
  EXPECT_EQ(reply->api_key, "K1");
  EXPECT_EQ(reply->num_lives, "2");
  // The MP4 flag stays a text here. title_label turns "true" into the "MP4:" prefix.
  EXPECT_EQ(reply->live_list,
            (std::vector<TitleItem>{{"朝の&会議", "s1", "false"}, {"<夜>", "s2", "true"}}));
  EXPECT_EQ(title_label(reply->live_list[0]), "朝の&会議");
  EXPECT_EQ(title_label(reply->live_list[1]), "MP4:<夜>");
}

TEST(LoginReplyTest, ARefusalCarriesItsCode) {
  // A refusal is still a readable reply, so callers must look at the status, not only at whether a
  // record came back.
  const auto reply = parse_login_reply("<r><status>ng</status><code>-2</code></r>");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, "ng");
  EXPECT_EQ(reply->code, "-2");
  EXPECT_TRUE(reply->live_list.empty());
}

TEST(LoginReplyTest, WhatIsNotPlainXmlIsNotRead) {
  for (const char* text : {
           "",
           "ok",
           "<html><body>502 Bad Gateway",
           "<r><status>ok</status>",
           "<a></b>",
           // Declarations could define entities; such a reply is refused whole.
           "<!DOCTYPE r [<!ENTITY x \"ok\">]><r><status>&x;</status></r>",
           "<!DOCTYPE html><r><status>ok</status></r>",
       }) {
    EXPECT_EQ(parse_login_reply(text), std::nullopt) << text;
  }
}

TEST(LoginReplyTest, UnknownEntitiesStayUnexpanded) {
  const auto reply = parse_login_reply("<r><status>&x;ok</status><code>&#45;1</code></r>");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, "&x;ok");
  EXPECT_EQ(reply->code, "-1");
}

}  // namespace
}  // namespace vexa
