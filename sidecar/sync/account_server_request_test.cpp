// The account-server address rules and syncRequest against a real server on
// 127.0.0.1: headers per endpoint, the body limit, and how answers are judged.

#include "sync/account_server_request.h"

#include "host/host_error.h"
#include "host_error_sentence.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>

namespace {

constexpr const char* kAddressRefused = "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas.";

// A server that records the last request and answers with what the test set.
class AnsweringServer {
public:
    AnsweringServer() {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            last_ = request;
            ++count_;
            response.status = status_;
            for (const auto& [name, value] : headers_) response.set_header(name, value);
            response.set_content(body_, "application/json");
        };
        server_.server().Get(".*", handler);
        server_.server().Post(".*", handler);
        server_.start();
    }
    std::string base() const { return server_.url(""); }
    void answer(int status, std::string body, httplib::Headers headers = {}) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        headers_ = std::move(headers);
    }
    httplib::Request last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    httplib::Request last_;
    int count_ = 0;
    int status_ = 200;
    std::string body_ = "{}";
    httplib::Headers headers_;
    TestHTTPServer server_;
};

}  // namespace

TEST(AccountServerAddress, AcceptsHTTPSAndLocalHTTPOnly) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://sync.example.com", true},
        {"https://sync.example.com/", true},
        {"https://sync.example.com:8443", true},
        {"http://localhost:8080", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:9000/", true},
        {"http://192.168.1.10", false},
        {"http://10.0.0.1:8080", false},
        {"http://sync.example.com", false},
        {"HTTPS://sync.example.com", false},
        {"ftp://sync.example.com", false},
        {"wss://sync.example.com", false},
        {"https://sync.example.com/api", false},
        {"https://sync.example.com//", false},
        {"https://sync.example.com/?", false},
        {"https://sync.example.com?x=1", false},
        {"https://sync.example.com#top", false},
        {"https://user@sync.example.com", false},
        {"https://user:secret@sync.example.com", false},
        {"https:sync.example.com", false},
        {"https://", false},
        {"sync.example.com", false},
        {"", false},
        {"http://localhost.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostErrorSentence([&] { validatedServerURL(c.address); }), c.accepted ? "" : kAddressRefused)
            << c.address;
}

TEST(AccountServerAddress, RequestAddressIsTrimmedOrDefaulted) {
    EXPECT_EQ(syncServerFromRequest(Json{{"server", " \t\nhttps://sync.example.com/\u2028 "}}),
              "https://sync.example.com/");
    EXPECT_EQ(syncServerFromRequest(Json{{"server", "http://localhost:8080"}}), "http://localhost:8080");
    EXPECT_EQ(syncServerFromRequest(Json::object()), WorkspaceSync::defaultServer());
    EXPECT_EQ(syncServerFromRequest(Json{{"server", " \n "}}), WorkspaceSync::defaultServer());
    EXPECT_EQ(syncServerFromRequest(Json{{"server", 42}}), WorkspaceSync::defaultServer());
    EXPECT_EQ(hostErrorSentence([] {
                  syncServerFromRequest(Json{{"server", "http://example.com"}});
              }),
              kAddressRefused);
    EXPECT_NO_THROW(validatedServerURL(WorkspaceSync::defaultServer()));
}

TEST(AccountServerRequest, SendsTheHeadersOfEachEndpoint) {
    AnsweringServer server;
    server.answer(200, R"({"revision":3})", {{"X-Fenlow-Space-Identity", "1"}});
    Json session{{"server", server.base() + "/"}, {"token", "secret-token"}};

    EXPECT_EQ(syncRequest(session, "workspace", std::nullopt), Json({{"revision", 3}}));
    httplib::Request get = server.last();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/v1/workspace");
    EXPECT_EQ(get.get_header_value("Authorization"), "Bearer secret-token");
    EXPECT_EQ(get.get_header_value("X-Fenlow-Space-Identity"), "1");
    EXPECT_FALSE(get.has_header("Content-Type"));
    EXPECT_EQ(get.body, "");

    syncRequest(Json{{"server", server.base()}}, "login", Json{{"email", "a@b.c"}, {"password", "pw"}});
    httplib::Request login = server.last();
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.path, "/v1/login");
    EXPECT_EQ(login.get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(login.has_header("Authorization"));
    EXPECT_FALSE(login.has_header("X-Fenlow-Space-Identity"));
    EXPECT_EQ(Json::parse(login.body), Json({{"email", "a@b.c"}, {"password", "pw"}}));

    // An empty token still sends the scheme; the space after it is optional
    // white space in HTTP, so the server reads "Bearer".
    syncRequest(Json{{"server", server.base()}, {"token", ""}}, "logout", Json::object());
    EXPECT_EQ(server.last().get_header_value("Authorization"), "Bearer");
    EXPECT_EQ(server.last().body, "{}");
}

TEST(AccountServerRequest, RefusesBodiesOf700000BytesBeforeSending) {
    AnsweringServer server;
    Json connection{{"server", server.base()}};
    const std::size_t overhead = Json{{"data", ""}}.dump().size();
    EXPECT_EQ(hostErrorSentence([&] {
                  syncRequest(connection, "login", Json{{"data", std::string(700'000 - overhead, 'x')}});
              }),
              "Los datos superan el límite de sincronización de 700 KB.");
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(hostErrorSentence([&] {
                  syncRequest(connection, "login", Json{{"data", std::string(699'999 - overhead, 'x')}});
              }),
              "");
    EXPECT_EQ(server.count(), 1);
    EXPECT_EQ(server.last().body.size(), 699'999u);
}

TEST(AccountServerRequest, JudgesStatusBodyAndSpaceIdentity) {
    AnsweringServer server;
    const std::string update =
        "Actualiza el servidor de sincronización antes de usar espacios con esta versión de Fenlow. No se han "
        "cambiado tus datos.";
    const struct {
        const char* path;
        int status;
        const char* body;
        const char* identity;  // X-Fenlow-Space-Identity, nullptr for none
        std::string failure;
    } cases[] = {
        {"workspace", 200, R"({"revision":1})", "1", ""},
        {"workspace", 200, R"({"revision":1})", "0", update},
        {"workspace", 200, R"({"revision":1})", nullptr, update},
        {"login", 200, R"({"token":"t","user":"u"})", nullptr, ""},
        {"login", 200, R"({"token":"t","user":"u"})", "0", ""},
        {"register", 409, R"({"error":"exists"})", nullptr,
         "Los datos han cambiado en otro dispositivo. Vuelve a sincronizar."},
        {"workspace", 409, R"({})", nullptr, "Los datos han cambiado en otro dispositivo. Vuelve a sincronizar."},
        {"workspace", 401, R"({"error":"Sesión caducada."})", nullptr, "Sesión caducada."},
        {"login", 201, R"({"token":"t","user":"u"})", nullptr, "No se puede sincronizar ahora."},
        {"login", 500, R"({"error":"Servidor en mantenimiento."})", nullptr, "Servidor en mantenimiento."},
        {"login", 500, R"({"error":7})", nullptr, "No se puede sincronizar ahora."},
        {"login", 302, R"({})", nullptr, "No se puede sincronizar ahora."},
        {"login", 200, R"([{"token":"t"}])", nullptr, "Respuesta de sincronización no válida."},
        {"login", 502, "<html>Bad gateway</html>", nullptr, "(not a HostError)"},
        {"login", 204, "", nullptr, "(not a HostError)"},
        {"login", 200, R"("text")", nullptr, "(not a HostError)"},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (c.identity) headers.emplace("X-Fenlow-Space-Identity", c.identity);
        server.answer(c.status, c.body, headers);
        EXPECT_EQ(hostErrorSentence([&] {
                      syncRequest(Json{{"server", server.base()}, {"token", "t"}}, c.path, std::nullopt);
                  }),
                  c.failure)
            << c.path << " " << c.status << " " << c.body;
    }
}

TEST(AccountServerRequest, UnusableSessionAddressSendsNothing) {
    AnsweringServer server;
    EXPECT_EQ(hostErrorSentence([] { syncRequest(Json{{"token", "t"}}, "logout", Json::object()); }), kAddressRefused);
    EXPECT_EQ(hostErrorSentence([] { syncRequest(Json{{"server", 5}}, "workspace", std::nullopt); }), kAddressRefused);
    EXPECT_EQ(server.count(), 0);
}
