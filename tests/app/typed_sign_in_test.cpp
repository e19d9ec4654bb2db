// The sign-in given on the command line: its options, the password line, the login press.
#include "app/typed_sign_in.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "app/options.hpp"

namespace vexa::app {
namespace {

TEST(TypedSignIn, TheThreeOptionsGoTogetherAndNoPasswordIsAnArgument) {
  auto r = parse_options(
      {"--headless", "--server", "https://web.example", "--user", "山田", "--password-stdin"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->server, "https://web.example");
  EXPECT_EQ(r.options->user, "山田");
  EXPECT_TRUE(r.options->password_stdin);

  // The first three rows each leave out part of the trio. The last two try to pass the password
  // itself, once with an option of its own and once as a value of --password-stdin, which takes
  // none.
  const std::vector<std::vector<std::string>> refused = {
      {"--server", "h", "--user", "u"},
      {"--user", "u", "--password-stdin"},
      {"--password-stdin"},
      {"--server", "h", "--user", "u", "--password", "pw"},
      {"--server", "h", "--user", "u", "--password-stdin=pw"},
  };
  for (const auto& args : refused) EXPECT_FALSE(parse_options(args).options) << args.back();
  EXPECT_NE(usage().find("--password-stdin"), std::string::npos);
}

TEST(TypedSignIn, ThePasswordIsTheFirstLineOfInput) {
  // The line ending, "\n" or "\r\n", is cut off, while inner spaces and signs stay. A last line
  // without an ending counts as well. An empty line is an empty password, whereas input that ends
  // at once gives no value at all.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pw\n", "pw"}, {"p w&=\r\nnext\n", "p w&="}, {"last", "last"},
      {"\n", ""},     {"", std::nullopt},
  };
  for (const auto& [input, password] : cases) {
    std::istringstream in(input);
    EXPECT_EQ(read_password_line(in), password) << input;
  }
}

TEST(TypedSignIn, FillsTheLoginWindowAndPressesItsButton) {
  auto screen = ui::Screen::from_builtin_layout();
  (*screen)["window_fast"].set_visible(false);
  std::vector<std::string> pressed;
  // The handler copies the fields at the moment of the click, so the check below also proves that
  // they were filled before the button was pressed.
  screen->on("window_fast/webconnec_mc", ui::EventType::click, [&](const ui::UiEvent&) {
    auto& w = (*screen)["window_fast"];
    pressed = {w["server_url"].text(), w["userId"].text(), w["Passwordtext"].text()};
  });
  // The window was hidden above, and the sign-in must still go through. The "&" in the user name
  // arrives unescaped.
  EXPECT_TRUE(press_sign_in(*screen, {"web.example", "山田&太郎", "pw"}));
  EXPECT_EQ(pressed, (std::vector<std::string>{"web.example", "山田&太郎", "pw"}));

  (*screen)["window_fast/webconnec_mc"].set_enabled(false);
  // A disabled button cannot be pressed, and the caller learns it from the result.
  EXPECT_FALSE(press_sign_in(*screen, {"a", "b", "c"}));
}

}  // namespace
}  // namespace vexa::app
