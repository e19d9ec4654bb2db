/*
 * Checks two ways a screen is turned into text: the lines a HeadlessPrinter writes while elements
 * change, and the JSON dump of the elements' state. Both tests build their own small screen from
 * the same inline layout, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/headless_printer.hpp"
#include "ui/dump.hpp"

namespace vexa::app {
namespace {

std::unique_ptr<ui::Screen> screen() {
  return ui::Screen::from_layout_json(R"({"elements": [
    {"name": "prompt", "kind": "text"},
    {"name": "error_msg", "kind": "window", "visible": false, "children": [
      {"name": "msg_text", "kind": "text"}, {"name": "msg_ok", "kind": "button"}]},
    {"name": "list", "kind": "drop_down", "items": [["Label", "data"]], "selected_index": 0},
    {"name": "b", "kind": "button", "states": ["passive", "active"]}]})");
}

TEST(HeadlessPrinter, PrintsEachChangeOfTheTwoTextsOnOneLine) {
  auto s = screen();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(out);
  {
    // The inner block destroys the printer before the file is read and while the screen it refers
    // to still exists.
    HeadlessPrinter printer(*s, out);
    (*s)["prompt"].set_text("接続処理中です.しばらくお待ちください.");
    (*s)["prompt"].set_text("接続処理中です.しばらくお待ちください.");  // unchanged: no line
    (*s)["b"].set_state("active");                                      // not a text it prints
    (*s)["prompt"].set_html_text("システムは,正常です.<br>接続ボタンを押してください.");
    (*s)["error_msg/msg_text"].set_text("line one\nline two\r\nthree");
    (*s)["prompt"].set_text("");
  }
  // C requires a repositioning call between writing and reading on one stream; this one also goes
  // back to the first line.
  std::rewind(out);
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  std::fclose(out);
  // A "<br>", "\n" or "\r\n" inside a text becomes a backslash and an "n", so a change stays on
  // one line. Setting an empty text still prints the label.
  EXPECT_EQ(text,
            "prompt: 接続処理中です.しばらくお待ちください.\n"
            "prompt: システムは,正常です.\\n接続ボタンを押してください.\n"
            "error: line one\\nline two\\nthree\n"
            "prompt: \n");
}

TEST(Dump, EveryElementWithItsState) {
  auto s = screen();
  (*s)["b"].set_state("active");
  (*s)["prompt"].set_html_text("a<br>b");
  auto doc = nlohmann::json::parse(ui::dump_screen_json(*s));
  const auto& e = doc["elements"];
  // Children are listed flat under their path: four top-level elements and two in error_msg make
  // 6.
  EXPECT_EQ(e.size(), 6u);
  EXPECT_EQ(e["b"]["state"], "active");
  EXPECT_EQ(e["prompt"]["text"], "a\nb");
  EXPECT_EQ(e["prompt"]["html"], "a<br>b");
  EXPECT_EQ(e["error_msg"]["visible"], false);
  EXPECT_EQ(e["error_msg/msg_ok"]["kind"], "button");
  EXPECT_EQ(e["list"]["selected_index"], 0);
  EXPECT_EQ(e["list"]["items"][0][1], "data");
  // Depth counts the top-level elements from 0 in layout order: prompt, error_msg, list, b gives
  // 3.
  EXPECT_EQ(e["b"]["depth"], 3);
  EXPECT_EQ(e["b"]["geometry"].size(), 4u);
  EXPECT_FALSE(e["error_msg/msg_text"].contains("depth"));
}

}  // namespace
}  // namespace vexa::app
