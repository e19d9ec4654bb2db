// The executable as a newcomer runs it: first run writes a demo configuration, every run
// prints the sign-in line and its listeners, and SIGINT/SIGTERM stop it cleanly.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;

// Gives a test its own directory and deletes it with its contents on scope exit, also when an
// ASSERT leaves the test early. The tests declare it before their ChildProcess objects, so those
// are destroyed first and the directory outlives the processes using it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string rather
    // than a literal.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexa-devserver-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Started {
  std::vector<std::string> sign_ins;
  std::vector<std::string> listeners;
};

// The sign-in lines, then the first two listeners.
std::optional<Started> read_start(ChildProcess& child) {
  Started s;
  // Skips the output ahead of the first sign-in line, such as the configuration line.
  auto sign_in = child.wait_for_line("sign-in: ", 10s);
  if (!sign_in) return std::nullopt;
  s.sign_ins.push_back(*sign_in);
  // The five seconds apply to one line, not to the whole loop.
  while (auto line = child.read_line(5s)) {
    if (line->starts_with("sign-in: ")) {
      s.sign_ins.push_back(*line);
      continue;
    }
    if (!line->starts_with("listen: ")) break;
    s.listeners.push_back(*line);
    // Stopping at two avoids waiting for a line that may not come. A different line or a timeout
    // also ends the loop, so the result can hold fewer than two and callers check the size.
    if (s.listeners.size() == 2) break;
  }
  return s;
}

TEST(Executable, FirstRunWritesAPrivateDemoConfigAndLaterRunsReuseIt) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.path()}};
  const std::string config = home.path() + "/vexa-devserver/config.json";
  std::string first_sign_in;
  // Both runs share one configuration directory: run 0 finds it empty and must create the file,
  // run 1 must find that file.
  for (int run = 0; run < 2; ++run) {
    // Port 0 leaves the choice of port open, so the numbers used below are parsed from the output.
    ChildProcess child(VEXA_DEVSERVER_BINARY, {"--web-port", "0", "--rtmp-ports", "0"}, env);
    auto config_line = child.read_line(10s);
    ASSERT_TRUE(config_line);
    EXPECT_NE(config_line->find(config), std::string::npos) << *config_line;
    // Compares two truth values, so a second run that says "created" fails as much as a first run
    // that doesn't.
    EXPECT_EQ(config_line->find("created") != std::string::npos, run == 0) << *config_line;
    auto started = read_start(child);
    ASSERT_TRUE(started) << child.all_output();
    // "sign-in: 127.0.0.1:PORT USER PASSWORD" for the demo account and the remote-assistance
    // pair, each answered by the web service.
    ASSERT_EQ(started->sign_ins.size(), 3u) << child.all_output();
    std::vector<std::string> users, passwords;
    std::string port;
    for (const std::string& line : started->sign_ins) {
      std::istringstream fields(line);
      std::string kind, address, user, password;
      fields >> kind >> address >> user >> password;
      ASSERT_EQ(kind, "sign-in:") << line;
      ASSERT_TRUE(address.starts_with("127.0.0.1:")) << line;
      port = address.substr(10);
      EXPECT_EQ(password.size(), 16u) << line;
      // Letters and digits need no percent-encoding, which lets the password go straight into the
      // form body below.
      EXPECT_EQ(password.find_first_not_of(
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                std::string::npos)
          << line;
      auto reply = http_post(std::stoi(port), "/_vexa_standard/_api_apps/mobile.php",
                             "a=vexa_broadcaster_auth&i=" + user + "&p=" + password + "&m=encoder");
      ASSERT_TRUE(reply);
      EXPECT_NE(reply->body.find("<status>ok</status>"), std::string::npos) << user;
      users.push_back(user);
      passwords.push_back(password);
    }
    // Vector equality checks the order too, which is what makes passwords.front() the demo
    // account's password.
    EXPECT_EQ(users, (std::vector<std::string>{"demo", "field", "instructor"}));
    ASSERT_EQ(started->listeners.size(), 2u);
    EXPECT_EQ(started->listeners[0], "listen: http://127.0.0.1:" + port + " web");
    EXPECT_TRUE(started->listeners[1].starts_with("listen: rtmp://127.0.0.1:"))
        << started->listeners[1];
    const std::string& password = passwords.front();
    if (run == 0) {
      first_sign_in = password;
    } else {
      // The same password after a restart shows that the stored configuration was read and not
      // generated again.
      EXPECT_EQ(password, first_sign_in);
    }
    // One run ends by each signal. An unhandled one would make wait() report 130 for SIGINT (128 +
    // 2) or 143 for SIGTERM (128 + 15), so 0 means the program exited by itself.
    child.signal(run == 0 ? SIGINT : SIGTERM);
    EXPECT_EQ(child.wait(10s), std::optional<int>(0));
  }
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(config);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(first_sign_in), std::string::npos);
}

TEST(Executable, TlsPortsMakeAnOwnerOnlyIdentityOnceAndNameTheCaFile) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", home.path()}};
  const std::string folder = home.path() + "/vexa-devserver";
  std::string first_cert;
  for (int run = 0; run < 2; ++run) {
    ChildProcess child(
        VEXA_DEVSERVER_BINARY,
        {"--web-port", "0", "--rtmp-ports", "0", "--rtmps-port", "0", "--https-port", "0"}, env);
    // wait_for_line discards the lines it passes over, so this wait and the listener wait below
    // must follow the order of printing.
    auto tls = child.wait_for_line("tls: ", 10s);
    ASSERT_TRUE(tls) << child.all_output();
    EXPECT_EQ(*tls, "tls: ca_file " + folder + "/tls-cert.pem " + (run == 0 ? "created" : "kept"));
    ASSERT_TRUE(child.wait_for_line("listen: rtmps://127.0.0.1:", 10s)) << child.all_output();
    std::ifstream in(folder + "/tls-cert.pem");
    const std::string cert((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(cert.starts_with("-----BEGIN CERTIFICATE-----")) << cert;
    // Run 0 compares the certificate with itself; the check gains its meaning in run 1.
    if (run == 0) first_cert = cert;
    EXPECT_EQ(cert, first_cert);  // kept, so a client's CA file stays valid
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(10s), std::optional<int>(0));
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/tls-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Executable, RefusesBadArgumentsAndBadConfigurations) {
  TempDir dir;
  const std::string broken = dir.path() + "/broken.json";
  // Valid JSON without a monitor_key, so the expected complaint concerns content, not syntax.
  std::ofstream(broken) << "{\"media\": {}}";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 stands for bad arguments and 1 for a configuration that can't be used. The last case
  // has both a broken file and a bad address, and expects the file to be reported.
  const Case cases[] = {
      {{"--frobnicate"}, 2, "unknown argument"},
      {{"--web-port", "99999"}, 2, "--web-port"},
      {{"--config", dir.path() + "/missing.json"}, 1, "cannot read"},
      {{"--config", broken}, 1, "monitor_key"},
      {{"--config", broken, "--bind", "not-an-address"}, 1, "monitor_key"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VEXA_DEVSERVER_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output;
    // run_command returns -1 on a timeout, so a server that starts instead of refusing fails here.
    // It also merges standard error into the output, so the message may be on either stream.
    EXPECT_EQ(run_command(argv, 10s, &output), c.status) << c.args.front();
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

TEST(Executable, HashPasswordWithoutInputIsRefused) {
  std::string output;
  // run_command gives /dev/null as standard input: no password there.
  EXPECT_EQ(run_command({VEXA_DEVSERVER_BINARY, "--hash-password"}, 10s, &output), 2);
  EXPECT_NE(output.find("no password"), std::string::npos);
}

}  // namespace
}  // namespace devserver::test
