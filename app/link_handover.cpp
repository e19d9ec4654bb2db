/*
 * Offers a launch link to a client that is already running and turns the answer into an exit code,
 * or into none when this start has to carry on itself.
 */
#include "app/link_handover.hpp"

#include <QCoreApplication>
#include <cstdio>

#include "platform/qt/desktop/launch_link_channel.hpp"

#include "app/terminal.hpp"

namespace vexa::app {

std::optional<int> hand_link_to_running_client(int& argc, char** argv, const std::string& link) {
  using platform::qt::LaunchLinkChannel;
  // Qt allows one application object at a time; this one is gone on return, before main builds its
  // own.
  QCoreApplication probe_app(argc, argv);
  const auto result = LaunchLinkChannel::hand_over(LaunchLinkChannel::default_name(), link);
  if (result == LaunchLinkChannel::HandOver::taken) {
    std::fputs("vexa-encoder: the link went to the client that runs already\n", terminal());
    return 0;
  }
  if (result == LaunchLinkChannel::HandOver::refused) {
    std::fputs("vexa-encoder: the running client refused the link (too long)\n", terminal());
    return 1;
  }
  return std::nullopt;
}

}  // namespace vexa::app
