/*
 * Asks the platform for its interface list anew on each call and keeps no result; an empty list
 * gives false.
 */
#include "core/network_check.hpp"

#include <algorithm>

#include "core/context.hpp"
#include "platform/system.hpp"

namespace vexa {

bool NetworkCheck::checkNetworkInfo() const {
  if (!ctx_.svc.network) return false;
  auto list = ctx_.svc.network->interfaces();
  return std::any_of(list.begin(), list.end(),
                     [](const platform::NetworkInterface& i) { return i.active; });
}

}  // namespace vexa
