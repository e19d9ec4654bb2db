/*
 * Checks parse_options on whole argument lists: a good command line fills the options, and a bad
 * one gives no options but an error text.
 */
#include <gtest/gtest.h>

#include "app/options.hpp"

namespace vexa::app {
namespace {

TEST(Options, ParsesFlagsValuesParametersAndLinks) {
  auto r = parse_options({"--headless", "--script", "s.txt", "--dump=d.json", "--param",
                          "sname=host", "--param=secure=true", "vexaencoder://&tokench=2"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_TRUE(r.options->headless);
  EXPECT_EQ(r.options->script_path, "s.txt");
  EXPECT_EQ(r.options->dump_path, "d.json");
  EXPECT_EQ(r.options->start_parameters.at("sname"), "host");
  EXPECT_EQ(r.options->start_parameters.at("secure"), "true");
  // An argument without leading dashes is collected as it stands; the link is not split at its "&"
  // here.
  EXPECT_EQ(r.options->arguments, (std::vector<std::string>{"vexaencoder://&tokench=2"}));
}

TEST(Options, RejectsWhatItDoesNotKnow) {
  // One way to fail per row: an unknown flag, a missing value, a value for a flag that takes none,
  // a parameter without "=", one without a name, and two modes that exclude each other.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},        {"--script"},
      {"--headless=yes"}, {"--param", "novalue"},
      {"--param", "=x"},  {"--headless", "--window"}};
  for (const auto& args : bad) {
    auto r = parse_options(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_NE(usage().find("--script FILE"), std::string::npos);
}

}  // namespace
}  // namespace vexa::app
