#pragma once
// librtmp (behind rtmpdump and GStreamer's rtmpsrc) is the one third-party RTMPE client here.
// A machine image may carry an altered librtmp.so.1 whose handshake fails before it reaches us;
// the tests then run those programs on an unpacked copy of the same package version that
// scripts/install-deps.sh provides, so that they fail only for a fault of ours.

#include <map>
#include <string>
#include <vector>

namespace devserver::test {

struct VerifiedLibrtmp {
  bool ok = false;
  // The folder of the verified copy; empty when the installed library is genuine.
  std::string library_dir;
  // What was found, for a failure message.
  std::string why;

  // What a librtmp program runs with: argv itself, or argv under `env LD_LIBRARY_PATH=...`.
  std::vector<std::string> command(std::vector<std::string> argv) const;
  std::map<std::string, std::string> environment() const;
};

// Checks the installed library with dpkg, and the copy (when needed) against dpkg's sums.
VerifiedLibrtmp verified_librtmp();

}  // namespace devserver::test
