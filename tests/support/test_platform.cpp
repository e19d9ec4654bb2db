/*
 * Points the service table at the fakes this object owns, so App and the test share the same
 * instances; a copied table would still point into the original object.
 */
#include "tests/support/test_platform.hpp"

namespace vexa::test {

TestPlatform::TestPlatform() {
  services.clock = &clock;
  services.timers = &timers;
  services.events = &events;
  services.http = &http;
  services.record = &record;
  services.credentials = &credentials;
  services.os = &os;
  services.keep_awake = &keep_awake;
  services.network = &network;
  services.lifecycle = &lifecycle;
  services.list_dialog = &list_dialog;
  services.clipboard = &clipboard;
  services.links = &links;
  services.web_views = &web_views;
  services.position = &position;
  services.devices = &devices;
}

}  // namespace vexa::test
