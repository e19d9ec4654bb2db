#pragma once
// Calls from remote assistance into the broadcast, whose code lands on another branch. Empty
// until its owner fills it in its bundle's wire(); the lead then replaces each use with the
// direct call named beside it.

#include <functional>
#include <string>

namespace vexa {

struct AssistSeams {
  // assist/platform_census.cpp: the publisher's broadcaster_stop().
  std::function<void()> broadcaster_stop;
  // assist/channels.cpp, assist/own_stream.cpp: app.state.publishName_list_name, the name this
  // client publishes under.
  std::function<std::string()> publishName_list_name;
};

}  // namespace vexa
