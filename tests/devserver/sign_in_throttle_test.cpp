// The sign-in throttle on a virtual clock: free failures, then doubling waits up to the cap,
// per name and per address, forgotten after a while, and bounded in what it keeps.

#include <gtest/gtest.h>

#include "devserver/web/sign_in_throttle.hpp"

namespace devserver {
namespace {

constexpr SignInThrottleLimits limits{.free_failures_per_user = 2,
                                      .free_failures_per_address = 4,
                                      .first_wait_ms = 1000,
                                      .max_wait_ms = 4000,
                                      .forget_after_ms = 60'000,
                                      .max_records = 3};

TEST(SignInThrottle, WaitsGrowPerNameAndPerAddress) {
  SignInThrottle t(limits);
  std::int64_t now = 0;
  // Failures of one name from ever new addresses: the waits double up to the cap.
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 6; ++i) {
    t.failed("a" + std::to_string(i), "demo", now);
    waits.push_back(t.wait_ms("fresh", "demo", now));
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{0, 0, 1000, 2000, 4000, 4000}));
  EXPECT_EQ(t.wait_ms("fresh", "other", now), 0);
  EXPECT_EQ(t.wait_ms("fresh", "demo", now + 3999), 1);
  EXPECT_EQ(t.wait_ms("fresh", "demo", now + 4000), 0);
  t.succeeded("demo");
  EXPECT_EQ(t.wait_ms("fresh", "demo", now), 0);

  // One address guessing at many names waits for every name, also after a success.
  for (int i = 0; i < 5; ++i) t.failed("guesser", "n" + std::to_string(i), now);
  t.succeeded("n4");
  EXPECT_EQ(t.wait_ms("guesser", "anyone", now), 1000);
  EXPECT_EQ(t.wait_ms("guesser", "anyone", now + 1000), 0);
}

TEST(SignInThrottle, ForgetsOldFailuresAndKeepsFewRecords) {
  SignInThrottle t(limits);
  for (int i = 0; i < 3; ++i) t.failed("x", "demo", 0);
  EXPECT_EQ(t.wait_ms("x", "demo", 0), 1000);
  // Long after, the count starts again: one failure is free.
  t.failed("x", "demo", 70'000);
  EXPECT_EQ(t.wait_ms("x", "demo", 70'000), 0);

  // Past max_records the oldest record goes: a flood of names cannot grow it.
  SignInThrottle small(limits);
  for (int i = 0; i < 3; ++i) small.failed("y", "old", i);
  EXPECT_EQ(small.wait_ms("z", "old", 3), 999);
  for (int i = 0; i < 3; ++i) small.failed("y" + std::to_string(i), "new" + std::to_string(i), 10);
  EXPECT_EQ(small.wait_ms("z", "old", 11), 0);
}

}  // namespace
}  // namespace devserver
