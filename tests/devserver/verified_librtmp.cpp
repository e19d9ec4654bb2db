#include "verified_librtmp.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* package = "librtmp1";

// The package's md5 sum of its librtmp.so.1, and that file's path inside the package.
bool package_sum(std::string& sum, std::string& path) {
  std::string arch;
  if (run_command({"dpkg", "--print-architecture"}, 10s, &arch) != 0) return false;
  while (!arch.empty() && (arch.back() == '\n' || arch.back() == ' ')) arch.pop_back();
  std::ifstream sums("/var/lib/dpkg/info/" + std::string(package) + ":" + arch + ".md5sums");
  std::string line;
  while (std::getline(sums, line)) {
    std::istringstream fields(line);
    std::string s, p;
    if (fields >> s >> p && p.ends_with("/librtmp.so.1")) {
      sum = s;
      path = p;
      return true;
    }
  }
  return false;
}

}  // namespace

VerifiedLibrtmp verified_librtmp() {
  VerifiedLibrtmp r;
  std::string report;
  const int status = run_command({"dpkg", "-V", package}, 30s, &report);
  if (status == 0 && report.find("librtmp.so") == std::string::npos) {
    r.ok = true;
    return r;
  }
  std::string sum, path;
  if (!package_sum(sum, path)) {
    r.why = "dpkg -V " + std::string(package) + " says: " + report +
            "and the package's sums cannot be read";
    return r;
  }
  const std::filesystem::path copy =
      std::filesystem::path(VEXA_VERIFIED_LIBRTMP_ROOT) / std::filesystem::path(path);
  std::string md5;
  run_command({"md5sum", copy.string()}, 10s, &md5);
  if (md5.rfind(sum, 0) != 0) {
    r.why = "the installed librtmp differs from its package (dpkg -V: " + report +
            ") and there is no verified copy at " + copy.string() +
            " (scripts/install-deps.sh unpacks one)";
    return r;
  }
  r.ok = true;
  r.library_dir = copy.parent_path().string();
  return r;
}

std::vector<std::string> VerifiedLibrtmp::command(std::vector<std::string> argv) const {
  if (library_dir.empty()) return argv;
  argv.insert(argv.begin(), {"env", "LD_LIBRARY_PATH=" + library_dir});
  return argv;
}

std::map<std::string, std::string> VerifiedLibrtmp::environment() const {
  if (library_dir.empty()) return {};
  return {{"LD_LIBRARY_PATH", library_dir}};
}

}  // namespace devserver::test
