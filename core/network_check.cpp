#include "core/network_check.hpp"

#include <algorithm>

#include "core/app.hpp"
#include "platform/system.hpp"

namespace vexa {

bool NetworkCheck::checkNetworkInfo() const {
  if (!app_.svc.network) return false;
  auto list = app_.svc.network->interfaces();
  return std::any_of(list.begin(), list.end(),
                     [](const platform::NetworkInterface& i) { return i.active; });
}

}  // namespace vexa
