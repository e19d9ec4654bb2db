#include "core/launch_link.hpp"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(LaunchLinkTest, ReadsTheTwoItemsOfTheClientsLinks) {
  struct Case {
    const char* link;
    bool android;
    std::optional<LaunchLinkItems> items;
  };
  using I = LaunchLinkItems;
  const Case cases[] = {
      {"vexaencoder://tokench=2&sname=live.example.jp", false, I{"2", "live.example.jp"}},
      {"vexaencoder://sname=live.example.jp&tokench=2", false, I{"2", "live.example.jp"}},
      {"vexaencoder://tokench=1", false, I{"1", std::nullopt}},
      // A later item of the same kind wins; other items are ignored.
      {"vexaencoder://tokench=1&x=y&tokench=3&sname=a&sname=b", false, I{"3", "b"}},
      // Values as they stand: no percent-decoding, an empty value is a value.
      {"vexaencoder://tokench=&sname=https%3A%2F%2Fh", false, I{"", "https%3A%2F%2Fh"}},
      // Text before the scheme is skipped; a link that begins with "tokench=" is not read.
      {"open vexaencoder://tokench=4", false, I{"4", std::nullopt}},
      {"tokench=1&sname=h", false, std::nullopt},
      {"tokench=1vexaencoder://tokench=2", false, std::nullopt},
      {"other://tokench=1&sname=h", false, std::nullopt},
      {"vexaencoder://sname=h", false, std::nullopt},
      {"", false, std::nullopt},
      // Android's tail from "://param" is not part of the items; elsewhere it stays.
      {"vexaencoder://tokench=2&sname=h://param?x=1&tokench=9", true, I{"2", "h"}},
      {"vexaencoder://tokench=2&sname=h://param?x=1", false, I{"2", "h://param?x=1"}},
      {"vexaencoder://tokench=2&sname=h://param?x=1&tokench=9", false, I{"9", "h://param?x=1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_launch_link(c.link, c.android), c.items)
        << c.link << (c.android ? " (Android)" : "");
  }
}

}  // namespace
}  // namespace vexa
