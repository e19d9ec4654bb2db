/*
 * Checks that a task posted from a worker thread runs on the thread of the QObject it was posted
 * to, and that the default audio output takes samples at two rates.
 */
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <thread>

#include "media/audio_output.hpp"
#include "media/capture_clock.hpp"
#include "media/owner_thread.hpp"

namespace vexa::media {
namespace {

TEST(QtOwnerThread, WorkerTasksRunOnTheObjectsThreadAndSoundNeedsNoDevice) {
  int argc = 1;
  char name[] = "vexa_media_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QObject owner;
  const PostToOwner post = post_to_qobject(&owner);

  std::thread::id ran_on;
  std::thread worker([&] { post([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  const std::int64_t deadline = capture_clock_us() + 2'000'000;
  // A task queued for this thread runs when this loop processes events. A default thread id means
  // it has not run yet, and the deadline makes a lost task fail the test instead of hanging it.
  while (ran_on == std::thread::id() && capture_clock_us() < deadline)
    QCoreApplication::processEvents();
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // This machine has no sound device; playing must simply do nothing.
  auto output = make_default_audio_output();
  ASSERT_NE(output, nullptr);
  std::vector<std::int16_t> samples(1600, 1000);
  output->play(samples, 16000);
  output->play(samples, 44100);
}

}  // namespace
}  // namespace vexa::media
