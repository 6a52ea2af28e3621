/*
 * Plays an OAuth sign-in service and a model listing over HTTPS, keeping codes and tokens in
 * memory. Requests enter through handle(), which records them, lets a fixed answer win and only
 * then picks the endpoint. authorize() stores a pending code, token() trades it for a token pair,
 * and refresh, revocation and the model listing look those tokens up later. One mutex guards this
 * state for setters and handlers alike, so a test may change the behaviour while the server runs.
 */
#include "fake_auth_server.h"

#include <openssl/sha.h>

#include <chrono>

using Json = nlohmann::json;

namespace {

// Seconds since the Unix epoch with their fraction, the unit the iat and exp claims of an id_token
// use.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The PKCE S256 transform: base64url over the raw 32 digest bytes, not over their hex form.
// token() compares the result with the stored code_challenge as text.
std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return testBase64URL(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

// A missing parameter and an empty one both come back as "". httplib also puts the fields of a
// form-encoded body into params, so this serves the POST endpoints as well as the query of
// authorize.
std::string queryValue(const httplib::Params& params, const std::string& name) {
    auto found = params.find(name);
    return found == params.end() ? "" : found->second;
}

// The certificates and the signing key are made once per test process:
// making RSA keys is the slow part of a fake server's start.
struct SharedMaterials {
    TestCertificates certificates{"auth.fenlow.test"};
    TestSigningKey key;
};

const SharedMaterials& sharedMaterials() {
    // Built on first use, and only once even when threads race for it. It lives until the process
    // exits, so servers can keep references into it.
    static const SharedMaterials materials;
    return materials;
}

}  // namespace

// The server starts last: from then on handle() may run on another thread, and it needs discovery_
// and the other members in place.
FakeAuthServer::FakeAuthServer() : certificates_(sharedMaterials().certificates), key_(sharedMaterials().key) {
    discovery_ = {{"issuer", kIssuer}, {"revocation_endpoint", std::string(kIssuer) + "/oauth/revoke"}};
    server_ = std::make_unique<TestHTTPServer>(certificates_.path("server.pem"), certificates_.path("server.key"));
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_->server().Get(".*", handler);
    server_->server().Post(".*", handler);
    server_->start();
}

// The handler captures this, so the server goes first, while the mutex and the maps it uses still
// exist.
FakeAuthServer::~FakeAuthServer() { server_.reset(); }

Json FakeAuthServer::settings() const {
    const std::string port = std::to_string(server_->port());
    return {{"chatgptIssuerURL", kIssuer},
            {"openaiBaseURL", kAPIBase},
            {"caBundle", caBundlePath()},
            {"connectTo", {"auth.fenlow.test:443:127.0.0.1:" + port}}};
}

void FakeAuthServer::setIdentity(AuthServerIdentity identity) {
    std::lock_guard lock(mutex_);
    identity_ = std::move(identity);
}
void FakeAuthServer::setNewClientID(std::string clientID) {
    std::lock_guard lock(mutex_);
    newClientID_ = std::move(clientID);
}
void FakeAuthServer::setClientIDInRedirect(bool present) {
    std::lock_guard lock(mutex_);
    clientIDInRedirect_ = present;
}
void FakeAuthServer::setAuthorizationRefused(bool refused) {
    std::lock_guard lock(mutex_);
    authorizationRefused_ = refused;
}
void FakeAuthServer::setTokenLifetime(double seconds) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = seconds;
}
void FakeAuthServer::setRefreshCarriesIDToken(bool present) {
    std::lock_guard lock(mutex_);
    refreshCarriesIDToken_ = present;
}
// The edit runs inside tokenReply() with mutex_ held, so it must not call a method of this class
// that locks. An empty function turns editing off.
void FakeAuthServer::setTokenReplyEdit(std::function<void(Json&)> edit) {
    std::lock_guard lock(mutex_);
    tokenReplyEdit_ = std::move(edit);
}
void FakeAuthServer::setDiscovery(Json discovery) {
    std::lock_guard lock(mutex_);
    discovery_ = std::move(discovery);
}
void FakeAuthServer::answerPathWith(const std::string& path, int status, std::string body, std::string contentType) {
    std::lock_guard lock(mutex_);
    // A second answer for the same path replaces the first. The key is the path without its query,
    // and the method plays no part.
    fixed_[path] = {status, std::move(body), std::move(contentType)};
}

std::vector<AuthServerRequest> FakeAuthServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<AuthServerRequest> FakeAuthServer::requestsTo(const std::string& path) const {
    std::vector<AuthServerRequest> matching;
    // requests() takes the lock and returns a copy, so the matches can be moved out of it and this
    // method must not lock as well.
    for (AuthServerRequest& request : requests())
        if (request.path == path) matching.push_back(std::move(request));
    return matching;
}

std::set<std::string> FakeAuthServer::revokedTokens() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

std::map<std::string, std::string> FakeAuthServer::formFields(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    return {params.begin(), params.end()};
}

void FakeAuthServer::handle(const httplib::Request& request, httplib::Response& response) {
    // Held until the answer is built, so requests are handled one at a time. authorize(), token(),
    // tokenReply() and models() rely on this and do not lock themselves.
    std::lock_guard lock(mutex_);
    // The target still has the query undecoded, while request.params holds decoded values:
    // "/a?x=%20" is recorded with the query "x=%20".
    const std::size_t question = request.target.find('?');
    requests_.push_back({request.method, request.path,
                         question == std::string::npos ? "" : request.target.substr(question + 1), request.body,
                         request.get_header_value("Host"), request.headers});
    // Checked before the endpoints, so a path with a fixed answer issues no code or token and
    // revokes nothing.
    if (auto fixed = fixed_.find(request.path); fixed != fixed_.end()) {
        const auto& [status, body, contentType] = fixed->second;
        response.status = status;
        response.set_content(body, contentType.c_str());
        return;
    }
    if (request.path == "/v1/models") return models(request, response);
    if (request.path == "/api/accounts/authorize" && request.method == "GET") return authorize(request, response);
    if (request.path == "/api/accounts/oauth/token" && request.method == "POST") return token(request, response);
    if (request.path == "/.well-known/openid-configuration") {
        response.set_content(discovery_.dump(), "application/json");
        return;
    }
    if (request.path == "/.well-known/jwks.json") {
        response.set_content(Json{{"keys", {key_.jwk(kKeyID)}}}.dump(), "application/json");
        return;
    }
    if (request.path == "/oauth/revoke" && request.method == "POST") {
        // A token is revoked only for the client it was issued to. It stays in refreshTokens_, so
        // revoking it again succeeds, and token() has to check revoked_ separately.
        auto known = refreshTokens_.find(queryValue(request.params, "token"));
        if (known == refreshTokens_.end() || known->second != queryValue(request.params, "client_id")) {
            response.status = 400;
            return;
        }
        revoked_.insert(known->first);
        return;
    }
    response.status = 404;
}

void FakeAuthServer::authorize(const httplib::Request& request, httplib::Response& response) {
    const std::string redirectURI = queryValue(request.params, "redirect_uri");
    // An unacceptable or missing redirect_uri gets a plain 400, since there is nowhere to send the
    // browser.
    if (!redirectURI.starts_with("http://127.0.0.1:")) {
        response.status = 400;
        return;
    }
    // Refusals carry the state too. It is encoded again because params holds it decoded, and the
    // redirect URI must have no query of its own.
    std::string location =
        redirectURI + "?state=" + httplib::detail::encode_query_param(queryValue(request.params, "state"));
    if (authorizationRefused_) {
        response.set_redirect(location + "&error=access_denied");
        return;
    }
    const std::string requested = queryValue(request.params, "client_id");
    const bool newAccount = requested == "dynamic_agent_client";
    // The code is bound to the client id given here. A new account must therefore redeem it with
    // newClientID_, not with "dynamic_agent_client".
    const std::string clientID = newAccount ? newClientID_ : requested;
    // Codes and token pairs share one counter: a first sign-in yields code-1, then at-2 and rt-2,
    // and a refresh after it at-3 and rt-3.
    const std::string code = "code-" + std::to_string(++issued_);
    codes_[code] = {clientID, queryValue(request.params, "code_challenge"), redirectURI,
                    queryValue(request.params, "nonce")};
    location += "&code=" + code;
    // A new account gets its client_id whatever clientIDInRedirect_ says, as it has no other way
    // to learn it.
    if (newAccount || clientIDInRedirect_) location += "&client_id=" + clientID;
    response.set_redirect(location);
}

Json FakeAuthServer::tokenReply(const std::string& clientID, const std::optional<std::string>& nonce,
                                bool withIDToken) {
    const int serial = ++issued_;
    const std::string accessToken = "at-" + std::to_string(serial);
    const std::string refreshToken = "rt-" + std::to_string(serial);
    // The tokens are registered before tokenReplyEdit_ runs, so a token the edit puts in their
    // place is unknown to the later endpoints.
    accessTokens_.insert(accessToken);
    refreshTokens_[refreshToken] = clientID;
    Json reply = {{"access_token", accessToken},
                  {"refresh_token", refreshToken},
                  {"token_type", "bearer"},
                  {"expires_in", tokenLifetime_},
                  {"scope", "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct"}};
    if (withIDToken) {
        // The id_token expires after a fixed hour, whatever tokenLifetime_ says; that value only
        // sets expires_in.
        Json claims = {
            {"iss", kIssuer}, {"aud", clientID}, {"sub", identity_.subject}, {"iat", now()}, {"exp", now() + 3600}};
        if (identity_.email) claims["email"] = *identity_.email;
        if (nonce) claims["nonce"] = *nonce;
        reply["id_token"] = key_.idToken(kKeyID, claims);
    }
    if (tokenReplyEdit_) tokenReplyEdit_(reply);
    return reply;
}

void FakeAuthServer::token(const httplib::Request& request, httplib::Response& response) {
    const std::string grant = queryValue(request.params, "grant_type");
    const std::string clientID = queryValue(request.params, "client_id");
    if (queryValue(request.params, "resource") != std::string(kAPIBase) + "/v1") {
        response.status = 400;
        return;
    }
    if (grant == "authorization_code") {
        auto pending = codes_.find(queryValue(request.params, "code"));
        // Client, redirect URI and PKCE verifier must all fit the authorize request. A failed
        // attempt leaves the code in place; only a successful one uses it up.
        if (pending == codes_.end() || pending->second.clientID != clientID ||
            pending->second.redirectURI != queryValue(request.params, "redirect_uri") ||
            pending->second.challenge != s256(queryValue(request.params, "code_verifier"))) {
            response.status = 400;
            return;
        }
        // Copied out first, because erasing the entry destroys the string.
        const std::string nonce = pending->second.nonce;
        codes_.erase(pending);
        response.set_content(tokenReply(clientID, nonce, true).dump(), "application/json");
        return;
    }
    if (grant == "refresh_token") {
        const std::string refreshToken = queryValue(request.params, "refresh_token");
        auto known = refreshTokens_.find(refreshToken);
        // A refresh does not retire the token it used: that one keeps working beside the new one
        // until it is revoked.
        if (known == refreshTokens_.end() || known->second != clientID || revoked_.contains(refreshToken)) {
            response.status = 400;
            return;
        }
        response.set_content(tokenReply(clientID, std::nullopt, refreshCarriesIDToken_).dump(), "application/json");
        return;
    }
    response.status = 400;
}

void FakeAuthServer::models(const httplib::Request& request, httplib::Response& response) {
    const std::string authorization = request.get_header_value("Authorization");
    // "Bearer " is 7 characters long, so substr(7) is the token alone. Issued access tokens stay
    // in the set, and neither expires_in nor a revocation removes them.
    if (!authorization.starts_with("Bearer ") || !accessTokens_.contains(authorization.substr(7))) {
        response.status = 401;
        return;
    }
    const Json listing = {{"models",
                           {{{"slug", "gpt-5"}, {"display_name", "GPT-5"}, {"visibility", "list"}},
                            {{"slug", "gpt-hidden"}, {"visibility", "hide"}}}}};
    response.set_content(listing.dump(), "application/json");
}
