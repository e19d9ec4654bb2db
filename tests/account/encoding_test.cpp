// The shared encoders (core/encoding): the sign-in road's requests and links rely on them.
#include "core/encoding.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(EncodingTest, PercentEncodingKeepsLettersDigitsAndTheChosenMarksOnly) {
  const std::string marks = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  EXPECT_EQ(percent_encode(marks, "-._~"),
            "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%"
            "7C%7D~");
  EXPECT_EQ(encode_uri_component(marks),
            "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~");
  EXPECT_EQ(percent_encode("Az09山&\n", ""), "Az09%E5%B1%B1%26%0A");
  EXPECT_EQ(encode_uri_component("😀"), "%F0%9F%98%80");
}

TEST(EncodingTest, DecodingInvertsEncodingAndRefusesBrokenInput) {
  const std::string text = "山田 &太郎+100%\n(a)*'~!@/";
  EXPECT_EQ(decode_uri_component(encode_uri_component(text)), text);
  EXPECT_EQ(decode_uri_component(percent_encode(text, "")), text);
  EXPECT_EQ(decode_uri_component("a+b%2b"), "a+b+");  // "+" is not a space here
  for (const char* broken : {"%", "%4", "%zz", "ab%G1", "%FF", "%C0%AF", "%ED%A0%80", "%E5%B1"}) {
    EXPECT_EQ(decode_uri_component(broken), std::nullopt) << broken;
  }
}

TEST(EncodingTest, Base64MatchesTheVectorsOfRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(base64_encode(plain), encoded);
  // Both of the alphabet's last characters, and a link parameter text (checked with base64(1)).
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_encode("tokench=2&e=1700003600"), "dG9rZW5jaD0yJmU9MTcwMDAwMzYwMA==");
}

}  // namespace
}  // namespace vexa
