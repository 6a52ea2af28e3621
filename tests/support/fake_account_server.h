#pragma once

// A fake Fenlow account server on 127.0.0.1 (HTTP, or HTTPS with a given
// certificate), speaking the endpoints the sync client calls:
//   POST /v1/register, /v1/login             {email, password} -> session or verificationRequired
//   POST /v1/resend-verification, /v1/forgot-password  {email} -> {"sent": true}
//   POST /v1/logout                          bearer token -> {"ok": true}, the token stops working
//   GET  /v1/workspace                       bearer token -> {revision, data}
//   POST /v1/workspace                       {revision, data}: 409 unless revision is the current one
// Workspace answers carry "X-Fenlow-Space-Identity: 1" unless told otherwise.
// Every request is recorded; a fixed answer for a path (and method) replaces
// the behaviour.

#include "test_http_server.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct AccountServerRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;

    std::optional<std::string> header(const std::string& name) const;
};

struct AccountServerAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // X-Fenlow-Space-Identity of the answer; none leaves it out.
    std::optional<std::string> spaceIdentity;
};

class FakeAccountServer {
public:
    FakeAccountServer();
    FakeAccountServer(const std::string& certificatePath, const std::string& keyPath);

    // "http://127.0.0.1:PORT" (or https), without a trailing "/".
    std::string baseURL() const;
    int port() const { return server_.port(); }

    // A verified account (or one that must still be verified).
    void addAccount(const std::string& email, const std::string& password, const std::string& user,
                    bool verified = true);
    // New accounts from /v1/register must be verified before they sign in.
    void setRegistrationNeedsVerification(bool needed);
    // The stored workspace; none means the account holds no data.
    void setWorkspace(std::optional<nlohmann::json> data, long long revision);
    std::optional<nlohmann::json> workspaceData() const;
    long long workspaceRevision() const;
    // The X-Fenlow-Space-Identity value of workspace answers; none leaves it out.
    void setSpaceIdentityHeader(std::optional<std::string> value);
    // Answers every request for path ("/v1/login"), or only those of one
    // method ("POST /v1/workspace"), with this instead.
    void answer(const std::string& path, AccountServerAnswer fixed);

    std::vector<AccountServerRequest> requests() const;
    std::vector<AccountServerRequest> requestsTo(const std::string& path) const;

private:
    struct Account {
        std::string password;
        std::string user;
        bool verified = true;
    };

    void start();
    void handle(const httplib::Request& request, httplib::Response& response);
    nlohmann::json route(const httplib::Request& request, httplib::Response& response);
    nlohmann::json session(const std::string& email, const Account& account);
    bool authorized(const httplib::Request& request) const;

    mutable std::mutex mutex_;
    std::vector<AccountServerRequest> requests_;
    std::map<std::string, Account> accounts_;
    std::vector<std::string> tokens_;
    int issued_ = 0;
    bool registrationNeedsVerification_ = false;
    std::optional<nlohmann::json> data_;
    long long revision_ = 0;
    std::optional<std::string> spaceIdentity_ = "1";
    std::map<std::string, AccountServerAnswer> fixed_;
    bool secure_ = false;
    TestHTTPServer server_;
};
