// HTTPS: a server whose certificate comes from a certificate authority
// made here is trusted only when that authority is configured.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/NetTestSupport.h"

namespace qv {
namespace {

// Builds a throwaway authority, a server certificate signed by it and a running HTTPS server for
// the test. A fatal failure in SetUp skips the test body but TearDown still runs, so the server
// pointer may be null there.
class TlsTest : public test::NetTestFixture {
protected:
    void SetUp() override {
        // True when the whole line exits with 0; a failed cd counts as a failure too, because &&
        // stops the command from running elsewhere.
        auto sh = [this](const std::string& command) {
            std::string line = "cd '" + folder.path() + "' && " + command + " >/dev/null 2>&1";
            return std::system(line.c_str()) == 0;
        };
        // -nodes leaves the keys without a passphrase, so openssl asks for none and the server can
        // load its key unattended.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        ASSERT_TRUE(sh("openssl req -x509 " + ec +
                       " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Loopback Test CA'"
                       " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"));
        ASSERT_TRUE(sh("openssl req " + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"));
        test::writeFile(folder.file("server.ext"),
                        "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
                        "extendedKeyUsage=serverAuth\n");
        ASSERT_TRUE(
            sh("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
               " -out server.pem -days 2 -extfile server.ext"));
        tls = std::make_unique<test::BasicLocalServer<httplib::SSLServer>>(folder.file("server.pem").c_str(),
                                                                           folder.file("server.key").c_str());
        ASSERT_TRUE(tls->server().is_valid());
        // Registered before start, so the first request already finds the path.
        tls->server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secret", "text/plain");
        });
        tls->start();
    }
    void TearDown() override {
        if (tls) tls->stop();
        NetTestFixture::TearDown();
    }

    // Declared before the server and so destroyed after it.
    test::TemporaryFolder folder;
    std::unique_ptr<test::BasicLocalServer<httplib::SSLServer>> tls;
};

// Certificate checks must stay on: an unknown authority is refused, and a
// configured one is the only way to trust a test server.
TEST_F(TlsTest, ServerIsTrustedOnlyWithItsAuthorityConfigured) {
    auto client = makeClient();
    auto refused = run(client->operation(HttpRequest::get(tls->url("/secure", "https")), nullptr));
    EXPECT_EQ(refused.error.code, NetErrorCode::ServerCertificateUntrusted) << refused.error.message;

    // The same client goes on, so the configured authority is the one difference between the two
    // requests.
    client->setCertificateAuthorityFile(folder.file("ca.pem"));
    auto accepted = run(client->operation(HttpRequest::get(tls->url("/secure", "https")), nullptr));
    ASSERT_TRUE(accepted.succeeded()) << accepted.error.message;
    EXPECT_EQ(accepted.response.body, "secret");
}

}  // namespace
}  // namespace qv
