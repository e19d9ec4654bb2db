// RTMPS in process: the client through a TLS front to the engine's server role. A trusted
// certificate carries a publication; an untrusted one, a name it was not made for, a leaf
// forged with the trusted certificate's key, or a port without TLS fail the connect, and the
// front never reads a byte of RTMP. Only the certificate failures say so: a port without TLS
// is no server that could be checked.

#include <QDir>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devserver/tls/tls_identity.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/tls/tls_trust.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/forged_leaf.hpp"
#include "tests/rtmp_interop/loopback_server.hpp"
#include "tests/rtmp_interop/tls_frontend.hpp"

namespace {

using namespace vexa::platform;
using vexa::platform::qt::QtRtmpService;
using vexa::test::LoopbackServer;
using vexa::test::TlsFrontend;
using vexa::test::wait_until;

struct Identity {
  QTemporaryDir dir;
  devserver::TlsIdentity files;
  Identity() {
    std::string error;
    auto made = devserver::ensure_tls_identity(dir.path().toStdString(), {}, error);
    if (made) files = *made;
  }
};

// The service's own certificate is trusted (as install.json's ca_file would make it); the man
// in the middle's never is.
class Rtmps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new Identity;
    untrusted_ = new Identity;
    std::string why;
    ASSERT_TRUE(vexa::platform::qt::trust_ca_file(trusted_->files.cert_path, why)) << why;
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete untrusted_;
  }
  Rtmps() { svc.set_connect_timeout_ms(3000); }
  ~Rtmps() override { vexa::test::spin_ms(20); }

  // Connects and returns the final status code of the connect.
  std::string connect(const std::string& uri) {
    nc = svc.create_connection();
    codes.clear();
    descriptions.clear();
    nc->on_status = [this](const RtmpStatus& s) {
      codes.push_back(s.code);
      descriptions.push_back(s.description);
    };
    nc->connect(uri);
    wait_until([&] { return !codes.empty(); }, 5000);
    return codes.empty() ? "" : codes.front();
  }

  static Identity* trusted_;
  static Identity* untrusted_;
  vexa::test::QtQueue queue;
  QtRtmpService svc{&queue, nullptr};
  std::unique_ptr<RtmpConnection> nc;
  std::vector<std::string> codes;
  std::vector<std::string> descriptions;
};

Identity* Rtmps::trusted_ = nullptr;
Identity* Rtmps::untrusted_ = nullptr;

std::string uri(const char* host, std::uint16_t port) {
  return std::string("rtmps://") + host + ":" + std::to_string(port) + "/live";
}

TEST_F(Rtmps, ATrustedServerCarriesAPublication) {
  LoopbackServer server({});
  TlsFrontend front(trusted_->files.cert_path, trusted_->files.key_path, server.port());
  ASSERT_EQ(connect(uri("127.0.0.1", front.port())), rtmp_code::connect_success);
  auto ns = nc->create_published_stream();
  std::vector<std::string> status;
  ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
  ns->publish("cam", "live");
  ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
  EXPECT_EQ(status.front(), rtmp_code::publish_start);
  EXPECT_EQ(server.published, std::vector<std::string>{"cam"});
  // The plain RTMP handshake ran inside TLS.
  EXPECT_EQ(server.last_handshake_versions, std::vector<std::uint8_t>{3});
  EXPECT_NE(front.plain_received().find("cam"), std::string::npos);
}

TEST_F(Rtmps, AFailedCertificateCheckFailsTheConnectBeforeAnyRtmp) {
  QTemporaryDir forgery_dir;
  std::string forged_cert, forged_key;
  ASSERT_TRUE(vexa::test::forge_leaf(trusted_->files.cert_path, trusted_->files.key_path,
                                     "127.0.0.3", forgery_dir.path().toStdString(), forged_cert,
                                     forged_key));
  struct Case {
    const char* name;
    std::string cert, key;
    const char* host;  // the front listens here
  };
  const Case cases[] = {
      {"untrusted", untrusted_->files.cert_path, untrusted_->files.key_path, "127.0.0.1"},
      {"another_name", trusted_->files.cert_path, trusted_->files.key_path, "127.0.0.2"},
      // Whoever holds the pinned certificate's key signs a leaf for any name with it.
      {"forged_with_the_pinned_key", forged_cert, forged_key, "127.0.0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({});
    TlsFrontend front(c.cert, c.key, server.port(), QHostAddress(c.host));
    ASSERT_NE(front.port(), 0);
    EXPECT_EQ(connect(uri(c.host, front.port())), rtmp_code::connect_failed);
    ASSERT_FALSE(descriptions.empty());
    EXPECT_EQ(descriptions.front(), rtmp_failure::untrusted_certificate);
    EXPECT_FALSE(nc->connected());
    vexa::test::spin_ms(100);
    EXPECT_EQ(front.plain_received().size(), 0u);
    EXPECT_TRUE(server.connects.empty());
  }
}

// A folder that still holds the CA an earlier devserver made gets a leaf in its place, so the
// clients pinning that file stop trusting what its key signs; a leaf that lacks a name the
// devserver now serves is made anew with it; a fitting one is kept.
TEST_F(Rtmps, AnIdentityThatNoLongerFitsIsMadeAnew) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  ASSERT_TRUE(vexa::test::write_earlier_ca_identity(folder));
  struct Step {
    const char* name;
    devserver::TlsNames names;
    bool created;
  };
  const Step steps[] = {
      {"an earlier CA", {}, true},
      {"the same names", {"127.0.0.1"}, false},
      {"a new host", {"media.test"}, true},
      {"a new address", {"media.test", "127.0.0.9"}, true},
      {"names it has", {"127.0.0.9"}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::string error;
    const auto id = devserver::ensure_tls_identity(folder, step.names, error);
    ASSERT_TRUE(id) << error;
    EXPECT_EQ(id->created, step.created);
    const auto certs = QSslCertificate::fromPath(QString::fromStdString(id->cert_path));
    ASSERT_EQ(certs.size(), 1);
    EXPECT_TRUE(certs.front().toText().contains("CA:FALSE"));
    for (const std::string& n : step.names)
      EXPECT_TRUE(certs.front().toText().contains(QString::fromStdString(n))) << n;
  }
}

TEST_F(Rtmps, APortWithoutTlsFailsTheConnect) {
  LoopbackServer server({});  // plain RTMP where TLS is expected
  EXPECT_EQ(connect(uri("127.0.0.1", server.port())), rtmp_code::connect_failed);
  ASSERT_FALSE(descriptions.empty());
  EXPECT_EQ(descriptions.front(), "");
  EXPECT_TRUE(server.connects.empty());
}

}  // namespace
