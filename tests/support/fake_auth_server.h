#pragma once

// A fake ChatGPT authorization server over HTTPS on 127.0.0.1 under the name
// auth.fenlow.test, which also serves the OpenAI model listing (the API base
// is the same origin), with a certificate authority of the test's own:
//   GET  /api/accounts/authorize          redirects to redirect_uri with code, state, client_id
//   POST /api/accounts/oauth/token        authorization_code (PKCE S256 checked) and refresh_token grants
//   GET  /.well-known/openid-configuration, /.well-known/jwks.json
//   POST /oauth/revoke                    RFC 7009 revocation
//   GET  /v1/models                       the ChatGPT model listing, for a token it issued
// id_tokens are RS256, signed with a key made once per test process. Every
// request is recorded.

#include "test_certificates.h"
#include "test_http_server.h"
#include "test_signing_key.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct AuthServerRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // as sent, after "?"
    std::string body;
    std::string host;
    httplib::Headers headers;
};

struct AuthServerIdentity {
    std::string subject = "user-1";
    std::optional<std::string> email = "ana@example.test";
};

class FakeAuthServer {
public:
    FakeAuthServer();
    ~FakeAuthServer();

    static constexpr const char* kIssuer = "https://auth.fenlow.test";
    static constexpr const char* kAPIBase = "https://auth.fenlow.test";
    static constexpr const char* kKeyID = "test-key";

    // The settings of a profile that talks to this server.
    nlohmann::json settings() const;
    std::string caBundlePath() const { return certificates_.path("ca.pem"); }
    int port() const { return server_->port(); }

    // What the next sign-ins and refreshes see. Everything is read under the
    // server's lock and may change between requests.
    void setIdentity(AuthServerIdentity identity);
    // The client_id the redirect carries for a new account.
    void setNewClientID(std::string clientID);
    // Whether the redirect carries client_id for an account signing in again.
    void setClientIDInRedirect(bool present);
    // The redirect carries error=access_denied instead of a code.
    void setAuthorizationRefused(bool refused);
    void setTokenLifetime(double seconds);
    void setRefreshCarriesIDToken(bool present);
    // Changes every token reply before it is sent.
    void setTokenReplyEdit(std::function<void(nlohmann::json&)> edit);
    void setDiscovery(nlohmann::json discovery);
    // A fixed answer for every request to path.
    void answerPathWith(const std::string& path, int status, std::string body,
                        std::string contentType = "application/json");

    std::vector<AuthServerRequest> requests() const;
    std::vector<AuthServerRequest> requestsTo(const std::string& path) const;
    std::set<std::string> revokedTokens() const;

    static std::map<std::string, std::string> formFields(const std::string& body);

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void authorize(const httplib::Request& request, httplib::Response& response);
    void token(const httplib::Request& request, httplib::Response& response);
    void models(const httplib::Request& request, httplib::Response& response);
    nlohmann::json tokenReply(const std::string& clientID, const std::optional<std::string>& nonce, bool withIDToken);

    struct PendingCode {
        std::string clientID, challenge, redirectURI, nonce;
    };

    const TestCertificates& certificates_;
    const TestSigningKey& key_;
    mutable std::mutex mutex_;
    std::vector<AuthServerRequest> requests_;
    AuthServerIdentity identity_;
    std::string newClientID_ = "oaiapp_new1";
    bool clientIDInRedirect_ = true;
    bool authorizationRefused_ = false;
    double tokenLifetime_ = 3600;
    bool refreshCarriesIDToken_ = true;
    std::function<void(nlohmann::json&)> tokenReplyEdit_;
    nlohmann::json discovery_;
    std::map<std::string, std::tuple<int, std::string, std::string>> fixed_;
    std::map<std::string, PendingCode> codes_;
    std::map<std::string, std::string> refreshTokens_;  // token -> client id
    std::set<std::string> accessTokens_;
    std::set<std::string> revoked_;
    int issued_ = 0;
    std::unique_ptr<TestHTTPServer> server_;
};
