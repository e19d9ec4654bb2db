/*
 * Checks the functions that turn a typed address and a few values into links and HTTP requests;
 * nothing is sent. The address goes through web_base, which settles the scheme, and each builder
 * then appends its own path. Values in a query are percent-encoded, the sign-in form stays raw,
 * and the share links pack their parameters as base64. The tests share no state and can run in any
 * order.
 */
#include "core/web_service.hpp"

#include <gtest/gtest.h>

#include "core/encoding.hpp"

namespace vexa {
namespace {

using Method = platform::HttpRequest::Method;

TEST(WebServiceTest, AnAddressWithItsOwnSchemeKeepsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"live.example.jp", "http://live.example.jp"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://live.example.jp", "https://live.example.jp"},
      {"HTTPS://live.example.jp", "HTTPS://live.example.jp"},
      {"http://live.example.jp:81", "http://live.example.jp:81"},
      {"httpsite.example", "http://httpsite.example"},  // a host that merely begins with "http"
      {"", "http://"},
  };
  for (const auto& [typed, base] : cases) EXPECT_EQ(web_base(typed), base) << typed;
}

TEST(WebServiceTest, TheEncryptedOptionTakesHttpsOnlyForAnAddressWithoutScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"live.example.jp", "https://live.example.jp"},
      {"127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"http://live.example.jp", "http://live.example.jp"},  // typed so: kept
      {"https://live.example.jp", "https://live.example.jp"},
  };
  // Each builder is given the option as well, because one that dropped it would fall back to http
  // while web_base alone still passed.
  for (const auto& [typed, base] : cases) {
    EXPECT_EQ(web_base(typed, WebScheme::https), base) << typed;
    EXPECT_EQ(sign_in_request(typed, "u", "p", WebScheme::https).url,
              std::string(base) + "/_vexa_standard/_api_apps/mobile.php")
        << typed;
    EXPECT_EQ(rights_request(typed, "K", "u", WebScheme::https).url,
              std::string(base) + "/_vexa_standard/tools/transcoder/getremote.php?a=K&i=u");
    EXPECT_EQ(transcoder_address_request(typed, "K", WebScheme::https).url,
              std::string(base) + "/_vexa_standard/tools/transcoder/geturl.php?a=K");
  }
}

TEST(WebServiceTest, SignInPostsTheFourFormVariables) {
  // The values contain & and =, the separators of a form body. Encoding them here would encode
  // them a second time when the form is sent.
  const auto request = sign_in_request("https://live.example.jp", "山田&太郎", "p&ss=");
  EXPECT_EQ(request.method, Method::post);
  EXPECT_EQ(request.url, "https://live.example.jp/_vexa_standard/_api_apps/mobile.php");
  // Raw values: the HTTP client encodes the form.
  EXPECT_EQ(
      request.form,
      (std::vector<std::pair<std::string, std::string>>{
          {"a", "vexa_broadcaster_auth"}, {"i", "山田&太郎"}, {"p", "p&ss="}, {"m", "encoder"}}));
}

TEST(WebServiceTest, GetRequestsCarryTheirQueries) {
  // The encoding works on UTF-8 bytes, so one character such as 山 becomes three escapes,
  // %E5%B1%B1. A space becomes %20 rather than +, and ~ stays.
  EXPECT_EQ(rights_request("live.example.jp", "KEY1", "山田&太郎 x~").url,
            "http://live.example.jp/_vexa_standard/tools/transcoder/getremote.php?a=KEY1&i="
            "%E5%B1%B1%E7%94%B0%26%E5%A4%AA%E9%83%8E%20x~");
  // An unescaped & would end the value of i at "a" and start a parameter named b.
  EXPECT_EQ(rights_request("h", "K", "a&b").url,
            "http://h/_vexa_standard/tools/transcoder/getremote.php?a=K&i=a%26b");
  EXPECT_EQ(transcoder_address_request("h", "K").url,
            "http://h/_vexa_standard/tools/transcoder/geturl.php?a=K");
  // The version request and the package link put https before a bare host, where the requests
  // above use http unless told otherwise.
  EXPECT_EQ(version_request("up.example").url,
            "https://up.example/_vexa_standard/tools/transcoder//broadcaster_version_android.php");
  for (const auto& r : {rights_request("h", "K", "u"), transcoder_address_request("h", "K"),
                        version_request("u")}) {
    EXPECT_EQ(r.method, Method::get);
    EXPECT_TRUE(r.form.empty());
  }
  EXPECT_EQ(update_package_url("up.example"),
            "https://up.example/dorn/broadcaster/vexabroadcaster.apk");
}

TEST(WebServiceTest, ShareLinksCarryTheBase64OfTheirParameters) {
  // Written out in full to pin the encoding. The 22 bytes leave one over after seven groups of
  // three, hence the padding "==", which goes into the link unescaped.
  EXPECT_EQ(remote_assist_link("h.example", "tokench=2&e=1700003600"),
            "http://h.example/_vexa_standard/tools/loupex/?p=dG9rZW5jaD0yJmU9MTcwMDAwMzYwMA==");
  // The expected value comes from base64_encode itself, so this one checks the path and the kept
  // scheme, not the encoding.
  EXPECT_EQ(
      viewer_link("https://h.example", "a=K&c=s1&s=0&e=1"),
      "https://h.example/_vexa_standard/tools/flvplay/?p=" + base64_encode("a=K&c=s1&s=0&e=1"));
}

}  // namespace
}  // namespace vexa
