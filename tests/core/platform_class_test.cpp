#include <gtest/gtest.h>

#include "core/platform_class.hpp"

namespace vexa {
namespace {

TEST(PlatformClass, OperatingSystemFamily) {
  struct Case {
    const char* description;
    bool desktop;
    const char* os;
  };
  const Case cases[] = {
      // The substring rules, for devices that describe themselves.
      {"iPhone OS 6.1 iPhone5,2", false, "iOS"},
      {"iPad OS 5 iPad2,1", false, "iOS"},
      {"Linux 3.4.0 Android iPhone", false, "iOS"},  // "iPhone" wins whatever else is there
      {"Linux 3.4.0-perf", false, "Android"},
      {"Debian GNU/Linux 12 (bookworm)", false, "Android"},  // as the rule reads
      {"Windows 10", false, "PC"},
      {"Mac OS 10.15", false, "PC"},
      {"", false, "PC"},
      // This desktop build: "Linux" does not make it a phone.
      {"Debian GNU/Linux 12 (bookworm)", true, "PC"},
      {"Linux 6.1.0-18-amd64", true, "PC"},
      {"Windows 10", true, "PC"},
      {"iPad OS 5", true, "iOS"},  // the iOS rules stand before the desktop one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_os(c.description, c.desktop), c.os)
        << c.description << " desktop=" << c.desktop;
  }
}

TEST(PlatformClass, PowerClassFirstListedModelWins) {
  struct Case {
    const char* description;
    const char* power;
  };
  const Case cases[] = {
      {"iPhone OS iPhone5,1", "HIGHT"},
      {"iPhone OS iPhone3,1", "LOW"},
      {"iPad OS iPad2,5", "LOW"},
      {"iPad OS iPad3,4", "HIGHT"},
      {"iPod OS iPod4,1", "LOW"},
      {"iPod OS iPod5,1", "HIGHT"},
      {"iPhone2 iPhone5", "LOW"},  // iPhone2 is tested before iPhone5
      {"iPad11,3", "LOW"},         // plain substring: model 11 reads as model 1
      {"Linux 6.1.0", "HIGHT"},
      {"", "HIGHT"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_power(c.description), c.power) << c.description;
}

}  // namespace
}  // namespace vexa
