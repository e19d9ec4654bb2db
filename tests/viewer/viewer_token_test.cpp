// The viewer token binds account, stream and expiry: any change to any of them, another
// secret or a token past its expiry is refused, and the reason is told apart.

#include <gtest/gtest.h>

#include <string>

#include "devserver/viewer/viewer_token.hpp"

namespace devserver {
namespace {

constexpr std::string_view secret = "s3cret-of-the-configuration";
// The expiry counts seconds since the Unix epoch. The tests leave it alone and move the "now"
// passed to the check around it instead.
const ViewerGrant grant{"demo", "live_a", 1700003600};

TEST(ViewerToken, ASignedTokenGivesBackItsGrantUntilItsExpiry) {
  const std::string token = sign_viewer_token(secret, grant);
  // The whole grant is compared, so account, stream and expiry must all survive the round trip
  // through the token's text.
  EXPECT_EQ(check_viewer_token(secret, token, 1700000000).grant, grant);
  EXPECT_EQ(check_viewer_token(secret, token, 1700003600).grant, grant);  // the last second
  // The expiry itself still counts as valid: 1700003600 passes above, and 1700003601, one second
  // on, is refused.
  const TokenCheck late = check_viewer_token(secret, token, 1700003601);
  EXPECT_FALSE(late.grant);
  EXPECT_EQ(late.error, TokenError::expired);
}

TEST(ViewerToken, AlteredOrForeignTokensAreForgedAndBrokenOnesMalformed) {
  const std::string token = sign_viewer_token(secret, grant);
  // The real signature is joined to hand-made fields below, so that those tokens are refused for
  // the broken field and not for a missing signature.
  const std::string signature = token.substr(token.rfind('.') + 1);
  // Changes the first match in a copy of the token. `from` has to occur in it: otherwise find()
  // gives npos and replace() throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = token;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string what;
    std::string token;
    TokenError error;
  };
  // The leading zero leaves the expiry's value the same but changes its text, and that alone must
  // count as forged. For the changed signature the last letter becomes A, or B where it was A
  // already, so it differs whatever the signature is.
  const Case cases[] = {
      {"another stream", replaced("live_a", "live_b"), TokenError::forged},
      {"another account", replaced("demo", "field"), TokenError::forged},
      {"a later expiry", replaced("1700003600", "1800003600"), TokenError::forged},
      {"the expiry with a leading zero", replaced("1700003600", "01700003600"), TokenError::forged},
      {"a changed signature", token.substr(0, token.size() - 1) + (token.back() == 'A' ? "B" : "A"),
       TokenError::forged},
      {"another secret", sign_viewer_token("another-secret", grant), TokenError::forged},
      {"no signature", token.substr(0, token.rfind('.')), TokenError::malformed},
      {"empty", "", TokenError::malformed},
      {"an extra part", token + ".x", TokenError::malformed},
      {"a path in the stream", "demo.../etc.1700003600." + signature, TokenError::malformed},
      {"a negative expiry", "demo.live_a.-1." + signature, TokenError::malformed},
      {"a blank user", ".live_a.1700003600." + signature, TokenError::malformed},
  };
  for (const Case& c : cases) {
    // The time is 3600 seconds before the expiry, so no case can be refused for being late.
    const TokenCheck check = check_viewer_token(secret, c.token, 1700000000);
    EXPECT_FALSE(check.grant) << c.what;
    EXPECT_EQ(check.error, c.error) << c.what;
  }
  // An expired token that is also altered tells nothing about its expiry.
  EXPECT_EQ(check_viewer_token(secret, replaced("live_a", "live_b"), 1800000000).error,
            TokenError::forged);
  // The token is good under its own secret and still in time, so the empty secret is the reason
  // for the refusal.
  EXPECT_EQ(check_viewer_token("", token, 1700000000).error, TokenError::forged);
}

}  // namespace
}  // namespace devserver
