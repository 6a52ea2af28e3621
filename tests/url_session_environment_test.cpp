// An environment inherited by the sidecar binary changes nothing about its
// HTTPS requests: no TLS key log is written, proxies are not used and trust
// is not widened. The requests go to a fake account server over HTTPS.

#include "fake_account_server.h"
#include "sidecar_process.h"
#include "test_certificates.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using nlohmann::json;

namespace {

// Starts the sidecar with these variables added to the environment it
// inherits; the test's own environment is restored at once.
std::unique_ptr<SidecarProcess> startWith(const std::map<std::string, std::string>& variables,
                                          const std::string& scope) {
    for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
    auto sidecar = std::make_unique<SidecarProcess>(std::vector<std::string>{"--profile-scope=" + scope});
    for (const auto& [name, value] : variables) unsetenv(name.c_str());
    return sidecar;
}

TEST(URLSessionEnvironment, InheritedVariablesNeitherLogSecretsNorMoveTraffic) {
    TestCertificates certificates{"sync.fenlow.test"};
    FakeAccountServer server(certificates.path("server.pem"), certificates.path("server.key"));
    const TestProfile profile(nullptr);
    const std::filesystem::path& folder = profile.folder();
    const std::string keyLog = (folder / "keys.log").string();
    const std::string deadProxy = "http://127.0.0.1:1";
    const json trusted = {{"accountServerURL", "https://sync.fenlow.test"},
                          {"caBundle", certificates.path("ca.pem")},
                          {"connectTo", {"sync.fenlow.test:443:127.0.0.1:" + std::to_string(server.port())}}};
    json untrusted = trusted;
    untrusted.erase("caBundle");
    const json sent = {{"sent", true}};
    const json refused = {{"error", "No se ha podido conectar con el proveedor. Comprueba tu conexión."}};

    const struct {
        std::map<std::string, std::string> variables;
        json settings;
        json reply;
    } cases[] = {
        {{{"SSLKEYLOGFILE", keyLog}}, trusted, sent},
        {{{"http_proxy", deadProxy}, {"https_proxy", deadProxy}, {"HTTPS_PROXY", deadProxy}, {"ALL_PROXY", deadProxy}},
         trusted,
         sent},
        {{{"SSL_CERT_FILE", certificates.path("ca.pem")},
          {"SSL_CERT_DIR", folder.string()},
          {"CURL_CA_BUNDLE", certificates.path("ca.pem")}},
         untrusted,
         refused},
    };
    for (const auto& c : cases) {
        profile.writeSettings(c.settings);
        auto sidecar = startWith(c.variables, profile.scope());
        EXPECT_EQ(sidecar->request({{"action", "syncForgotPassword"}, {"email", "ana@example.com"}}), c.reply)
            << c.variables.begin()->first;
    }
    EXPECT_FALSE(std::filesystem::exists(keyLog));
    EXPECT_EQ(server.requestsTo("/v1/forgot-password").size(), 2u);
}

}  // namespace
