#include "account/encoding.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(EncodingTest, PercentEncodersKeepOnlyTheirOwnCharacters) {
  const std::string all_ascii_marks = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  EXPECT_EQ(encode_query_value(all_ascii_marks),
            "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~");
  EXPECT_EQ(encode_uri_component(all_ascii_marks),
            "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~");
  EXPECT_EQ(escape_text(all_ascii_marks),
            "%20%21%22%23%24%25%26%27%28%29*+%2C-./%3A%3B%3C%3D%3E%3F@%5B%5C%5D%5E_%60%7B%7C%7D%7E");
  EXPECT_EQ(escape_text("a\nb"), "a%0Ab");
}

TEST(EncodingTest, NonAsciiIsEncodedAsItsUtf8Bytes) {
  EXPECT_EQ(encode_query_value("山田&太郎"), "%E5%B1%B1%E7%94%B0%26%E5%A4%AA%E9%83%8E");
  EXPECT_EQ(encode_uri_component("stop_right_enter"), "stop_right_enter");
  EXPECT_EQ(encode_uri_component("😀"), "%F0%9F%98%80");
}

TEST(EncodingTest, PercentDecodeInvertsEveryEncoderAndRefusesBrokenInput) {
  const std::string text = "山田 &太郎+100%\n(a)*'~!@/";
  for (const auto& encoded : {encode_query_value(text), encode_uri_component(text), escape_text(text)}) {
    EXPECT_EQ(percent_decode(encoded), text) << encoded;
  }
  EXPECT_EQ(percent_decode("a+b%2b"), "a+b+");  // "+" is not a space here
  for (const char* broken : {"%", "%4", "%zz", "ab%G1", "%FF", "%C0%AF", "%ED%A0%80", "%E5%B1"}) {
    EXPECT_EQ(percent_decode(broken), std::nullopt) << broken;
  }
}

TEST(EncodingTest, Base64MatchesTheVectorsOfRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
  // Both of the alphabet's last characters, and UTF-8 text.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_encode("tokench=2&e=1700003600"), "dG9rZW5jaD0yJmU9MTcwMDAwMzYwMA==");
  EXPECT_EQ(base64_decode(base64_encode("タイトル")), "タイトル");
}

TEST(EncodingTest, Base64DecodeRefusesWhatIsNotBase64) {
  for (const char* bad : {"Zg", "Zg=", "Zm9v!", "Z===", "Zg==Zg==", "Zm-v", "Z=g="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vexa
