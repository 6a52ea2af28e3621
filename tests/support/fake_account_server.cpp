#include "fake_account_server.h"

#include <algorithm>

using nlohmann::json;

std::optional<std::string> AccountServerRequest::header(const std::string& name) const {
    // httplib compares header names without regard to case, so "authorization" finds
    // "Authorization".
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

FakeAccountServer::FakeAccountServer() { start(); }

FakeAccountServer::FakeAccountServer(const std::string& certificatePath, const std::string& keyPath)
    : secure_(true), server_(certificatePath, keyPath) {
    start();
}

// The handlers are registered before the server starts, so the first request already finds them.
// They capture this, so the object must stay at its address while the server runs.
void FakeAccountServer::start() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

std::string FakeAccountServer::baseURL() const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_.port());
}

void FakeAccountServer::addAccount(const std::string& email, const std::string& password, const std::string& user,
                                   bool verified) {
    std::lock_guard lock(mutex_);
    // Replaces an account with the same email. Tokens already issued are kept apart in tokens_ and
    // go on working.
    accounts_[email] = {password, user, verified};
}

void FakeAccountServer::setRegistrationNeedsVerification(bool needed) {
    std::lock_guard lock(mutex_);
    registrationNeedsVerification_ = needed;
}

void FakeAccountServer::setWorkspace(std::optional<json> data, long long revision) {
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
    revision_ = revision;
}

std::optional<json> FakeAccountServer::workspaceData() const {
    std::lock_guard lock(mutex_);
    return data_;
}

long long FakeAccountServer::workspaceRevision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void FakeAccountServer::setSpaceIdentityHeader(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    spaceIdentity_ = std::move(value);
}

void FakeAccountServer::answer(const std::string& path, AccountServerAnswer fixed) {
    std::lock_guard lock(mutex_);
    // The key is a bare path or "METHOD path"; a second answer for the same key replaces the
    // first.
    fixed_[path] = std::move(fixed);
}

std::vector<AccountServerRequest> FakeAccountServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<AccountServerRequest> FakeAccountServer::requestsTo(const std::string& path) const {
    std::vector<AccountServerRequest> matching;
    // requests() takes the lock and returns a copy, so the loop needs no lock. Holding mutex_ here
    // as well would deadlock.
    for (const AccountServerRequest& request : requests())
        if (request.path == path) matching.push_back(request);
    return matching;
}

void FakeAccountServer::handle(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.path, request.body, request.headers});
    auto fixed = fixed_.find(request.method + " " + request.path);
    if (fixed == fixed_.end()) fixed = fixed_.find(request.path);
    if (fixed != fixed_.end()) {
        response.status = fixed->second.status;
        if (fixed->second.spaceIdentity) response.set_header("X-Fenlow-Space-Identity", *fixed->second.spaceIdentity);
        response.set_content(fixed->second.body, fixed->second.contentType);
        return;
    }
    response.status = 200;
    json reply = route(request, response);
    if (request.path == "/v1/workspace" && spaceIdentity_)
        response.set_header("X-Fenlow-Space-Identity", *spaceIdentity_);
    response.set_content(reply.dump(), "application/json");
}

json FakeAccountServer::session(const std::string& email, const Account& account) {
    // The counter runs across all accounts, so tokens differ even for repeated logins: "user-1"
    // may get token-user-1-1 and then token-user-1-2, and both work until logged out.
    std::string token = "token-" + account.user + "-" + std::to_string(++issued_);
    tokens_.push_back(token);
    return {{"token", token}, {"user", account.user}, {"email", email}, {"plan", "free"}};
}

bool FakeAccountServer::authorized(const httplib::Request& request) const {
    // A missing header reads as an empty string and fails the prefix test, so substr(7) runs only
    // on values long enough for it.
    std::string value = request.get_header_value("Authorization");
    if (!value.starts_with("Bearer ")) return false;
    return std::find(tokens_.begin(), tokens_.end(), value.substr(7)) != tokens_.end();
}

json FakeAccountServer::route(const httplib::Request& request, httplib::Response& response) {
    json body = json::parse(request.body, nullptr, false);
    auto fail = [&](int status, const char* message) {
        response.status = status;
        return json{{"error", message}};
    };
    auto text = [&](const char* key) {
        json value = body.is_object() ? body.value(key, json("")) : json("");
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const std::string emailText = text("email");
    const std::string password = text("password");

    if (request.method == "POST" && request.path == "/v1/register") {
        if (emailText.empty() || password.empty()) return fail(400, "Faltan el correo o la contraseña.");
        if (accounts_.count(emailText)) return fail(400, "Ya existe una cuenta con ese correo.");
        Account& account = accounts_[emailText];
        account = {password, "user-" + std::to_string(accounts_.size()), !registrationNeedsVerification_};
        if (!account.verified) return {{"verificationRequired", true}, {"email", emailText}};
        return session(emailText, account);
    }
    if (request.method == "POST" && request.path == "/v1/login") {
        auto it = accounts_.find(emailText);
        if (it == accounts_.end() || it->second.password != password)
            return fail(401, "Correo o contraseña incorrectos.");
        if (!it->second.verified) return {{"verificationRequired", true}, {"email", emailText}};
        return session(emailText, it->second);
    }
    if (request.method == "POST" &&
        (request.path == "/v1/resend-verification" || request.path == "/v1/forgot-password"))
        return {{"sent", true}};
    if (!authorized(request)) return fail(401, "Sesión no válida.");
    if (request.method == "POST" && request.path == "/v1/logout") {
        tokens_.erase(std::find(tokens_.begin(), tokens_.end(), request.get_header_value("Authorization").substr(7)));
        return {{"ok", true}};
    }
    if (request.path == "/v1/workspace" && request.method == "GET") {
        json reply{{"revision", revision_}, {"updatedBy", "fake"}};
        if (data_) reply["data"] = *data_;
        return reply;
    }
    if (request.path == "/v1/workspace" && request.method == "POST") {
        if (!body.is_object() || !body["data"].is_object()) return fail(400, "Datos no válidos.");
        if (body.value("revision", json(-1)) != json(revision_)) return fail(409, "Conflicto.");
        data_ = body["data"];
        ++revision_;
        return {{"revision", revision_}, {"data", *data_}, {"updatedBy", "fake"}};
    }
    return fail(404, "No existe.");
}
