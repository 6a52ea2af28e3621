// The loopback listener over real sockets on 127.0.0.1, and the rules for the
// redirect's query.

#include "chatgpt/loopback_listener.h"

#include "host/host_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Puts either outcome into one string, so that a table row can hold it. The expected state is "S"
// throughout.
std::string callbackFailure(const std::string& target, const std::optional<std::string>& clientID) {
    try {
        const AuthCallback callback = parseAuthCallback(target, "S", clientID);
        return "ok " + callback.code + " " + callback.clientID;
    } catch (const HostError& error) {
        return error.message();
    }
}

TEST(ParseAuthCallback, ReadsCodeAndClientIDOrRefuses) {
    const std::string incomplete = "El registro de ChatGPT está incompleto o corresponde a otra cuenta.";
    // The rows follow the order of the checks. "c%201" is decoded to "c 1" and the fragment is
    // dropped; an `error` wins over a `code` beside it, even when its value is empty.
    const struct {
        std::string target;
        std::optional<std::string> clientID;
        std::string outcome;
    } cases[] = {
        {"/auth/callback?state=S&code=c1&client_id=oaiapp_x", std::nullopt, "ok c1 oaiapp_x"},
        {"/auth/callback?state=S&code=c1", std::string("oaiapp_y"), "ok c1 oaiapp_y"},
        {"/auth/callback?state=S&code=c1&client_id=oaiapp_y", std::string("oaiapp_y"), "ok c1 oaiapp_y"},
        {"/auth/callback?state=S&code=c%201&client_id=oaiapp_x#f", std::nullopt, "ok c 1 oaiapp_x"},
        {"/auth/callbackx?state=S", std::nullopt, "Ruta de autorización no válida."},
        {"/auth/callback?state=S&code=%zz", std::nullopt, "Ruta de autorización no válida."},
        {"/auth/callback?state=S&code=a&code=b&client_id=oaiapp_x", std::nullopt,
         "Respuesta de autorización no válida."},
        {"/auth/callback?state=S&code=a&flag&client_id=oaiapp_x", std::nullopt, "Respuesta de autorización no válida."},
        {"/auth/callback?state=T&code=a", std::nullopt, "No se ha podido verificar el regreso de ChatGPT."},
        {"/auth/callback?code=a", std::nullopt, "No se ha podido verificar el regreso de ChatGPT."},
        {"/auth/callback?state=S&error=access_denied&code=a", std::nullopt,
         "No se ha autorizado la conexión con ChatGPT. Puedes volver a intentarlo."},
        {"/auth/callback?state=S&error=", std::nullopt,
         "No se ha autorizado la conexión con ChatGPT. Puedes volver a intentarlo."},
        {"/auth/callback?state=S&code=&client_id=oaiapp_x", std::nullopt, incomplete},
        {"/auth/callback?state=S&client_id=oaiapp_x", std::nullopt, incomplete},
        {"/auth/callback?state=S&code=a", std::nullopt, incomplete},
        {"/auth/callback?state=S&code=a&client_id=app_x", std::nullopt, incomplete},
        {"/auth/callback?state=S&code=a&client_id=oaiapp_z", std::string("oaiapp_y"), incomplete},
    };
    for (const auto& c : cases) EXPECT_EQ(callbackFailure(c.target, c.clientID), c.outcome) << c.target;
}

struct Answer {
    // Stays 0 when no complete head arrived, so a lost connection cannot pass for an answer.
    int status = 0;
    std::string reason, headers, body;
};

// Returns a descriptor that the caller must close, or -1. The constructor of Loopback already
// listens, so connecting succeeds even before the waiting thread has reached its first poll; the
// connection is queued until then.
int connectToListener(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the whole answer on fd and closes it.
Answer readAnswer(int fd) {
    // Reading goes on until the listener closes its side, so it relies on each connection being
    // closed after its page.
    std::string data;
    char buffer[4096];
    ssize_t received;
    while ((received = recv(fd, buffer, sizeof buffer, 0)) > 0) data.append(buffer, static_cast<std::size_t>(received));
    ::close(fd);

    Answer answer;
    const std::size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    const std::string statusLine = data.substr(0, data.find("\r\n"));
    // In "HTTP/1.1 200 OK" the status starts at index 9 and the reason at 13.
    answer.status = std::stoi(statusLine.substr(9, 3));
    answer.reason = statusLine.substr(13);
    // Keeps the line end of the last header and leaves out the blank line; the body starts after
    // all four characters.
    answer.headers = data.substr(0, headEnd + 2);
    answer.body = data.substr(headEnd + 4);
    return answer;
}

// Sends raw bytes to the listener and reads its whole answer.
Answer roundTrip(uint16_t port, const std::string& request) {
    const int fd = connectToListener(port);
    if (fd < 0) return {};
    // The sending side stays open afterwards, so an empty request looks like a silent client and
    // is answered only once the listener stops reading.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return readAnswer(fd);
}

struct Trickled {
    Answer answer;
    // Bytes that went out before the answer came; fewer than the whole request proves that the
    // listener stopped waiting for the rest.
    std::size_t sent = 0;
};

// Sends request on fd one byte every 50 ms until the listener answers or the
// bytes run out, then reads the answer.
Trickled trickle(int fd, const std::string& request) {
    Trickled trickled;
    while (trickled.sent < request.size()) {
        pollfd answered{fd, POLLIN, 0};
        // Serves as the pause between two bytes and as the check for an answer, which ends the
        // loop at once.
        if (poll(&answered, 1, 50) > 0) break;
        if (send(fd, request.data() + trickled.sent, 1, MSG_NOSIGNAL) != 1) break;
        ++trickled.sent;
    }
    trickled.answer = readAnswer(fd);
    return trickled;
}

// A request that a byte every 50 ms takes about 15 s to send.
std::string slowStray(uint16_t port) {
    // Some 305 bytes with a five-digit port. At 50 ms each, about 40 go out in 2 s, which ends
    // inside the Host line. The request is therefore refused with 400 for its Host and not with
    // the 404 that its path would get if it arrived whole.
    return "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Padding: " + std::string(240, 'a') + "\r\n\r\n";
}

// The blank line follows extra directly, so each header line in extra has to bring its own line
// end.
std::string get(const std::string& target, uint16_t port, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

// Repeats the markup of sendPage on purpose: a change to the page there has to be made here too.
std::string page(const std::string& message) {
    return "<!doctype html><html lang=\"es\"><meta charset=\"utf-8\"><title>Veleta · ChatGPT</title><p>" + message +
           "</p></html>";
}

TEST(Loopback, AnswersStrayRequestsAndReturnsTheRedirect) {
    Loopback loopback;
    const uint16_t port = loopback.port();
    ASSERT_NE(port, 0);
    // The wait runs on its own thread because roundTrip blocks this one until the listener has
    // answered.
    auto result = std::async(std::launch::async, [&] { return loopback.waitForCallback("S", std::nullopt, 20s); });

    const std::string p = std::to_string(port);
    const std::string bad = "Solicitud no válida.";
    const std::string unverified = "No se ha podido verificar esta solicitud.";
    // Each row breaks one rule. The bare path gets 404 because the target must include the "?",
    // two equal Host lines are refused like none, the method must be in capitals, and a request
    // line without a version has only two pieces.
    const struct {
        std::string request;
        int status;
        std::string message;
    } strays[] = {
        {get("/favicon.ico", port), 404, "Página no disponible."},
        {get("/auth/callback", port), 404, "Página no disponible."},
        {"GET /auth/callback?state=S HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 400, bad},
        {"GET /auth/callback?state=S HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 400,
         bad},
        {"GET /auth/callback?state=S HTTP/1.1\r\n\r\n", 400, bad},
        {get("/auth/callback?state=S&code=c", port, "oRiGiN: http://evil.test\r\n"), 400, bad},
        {"POST /auth/callback?state=S&code=c HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 400, bad},
        {"get /auth/callback?state=S&code=c HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 400, bad},
        {"GET /auth/callback?state=S\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 400, bad},
        {get("/auth/callback?code=c", port), 400, unverified},
        {get("/auth/callback?state=S&state=S&code=c", port), 400, unverified},
        {get("/auth/callback?state=old&code=c", port), 400, unverified},
        {get("/auth/callback?state&code=c", port), 400, unverified},
    };
    for (const auto& stray : strays) {
        const Answer answer = roundTrip(port, stray.request);
        EXPECT_EQ(answer.status, stray.status) << stray.request;
        EXPECT_EQ(answer.reason, "Error");
        EXPECT_EQ(answer.body, page(stray.message)) << stray.request;
    }
    // No stray request has ended the wait, neither with a result nor with an error.
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);

    // Checks what is tolerated: several spaces in the request line, a header name in capitals, and
    // a tab before and a space after the host.
    const Answer accepted = roundTrip(port,
                                      "GET   /auth/callback?state=S&code=c1&client_id=oaiapp_9   HTTP/1.1\r\n"
                                      "HOST:\t127.0.0.1:" +
                                          p + " \r\n\r\n");
    const AuthCallback callback = result.get();
    EXPECT_EQ(callback.code, "c1");
    EXPECT_EQ(callback.clientID, "oaiapp_9");
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.reason, "OK");
    const std::string body = page("Autorización recibida. Vuelve a Veleta para comprobar la conexión.");
    EXPECT_EQ(accepted.body, body);
    // The headers are compared as one text, so adding, dropping or reordering one in sendPage
    // fails here. The length counts UTF-8 bytes, in which "ó" takes two.
    EXPECT_EQ(accepted.headers,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: text/html; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\n"
                  "Cache-Control: no-store\r\n"
                  "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
                  "Referrer-Policy: no-referrer\r\n"
                  "Connection: close\r\n");
    // The destructor closes again after this, which must do no harm.
    loopback.close();
}

TEST(Loopback, ARefusedRedirectEndsTheWaitAfterItsPage) {
    const struct {
        std::string target, error;
    } cases[] = {
        {"/auth/callback?state=S&error=access_denied",
         "No se ha autorizado la conexión con ChatGPT. Puedes volver a intentarlo."},
        {"/auth/callback?state=S&code=c&client_id=oaiapp_other",
         "El registro de ChatGPT está incompleto o corresponde a otra cuenta."},
        {"/auth/callback?state=S&code=c&flag", "Respuesta de autorización no válida."},
    };
    // A new listener for each row, because the first redirect with the right state ends the wait.
    for (const auto& c : cases) {
        Loopback loopback;
        auto result = std::async(std::launch::async,
                                 [&] { return loopback.waitForCallback("S", std::string("oaiapp_mine"), 20s); });
        // The state is right in all the rows, so they pass readCallbackRequest and fail in
        // parseAuthCallback. That is why the page is the general one while the future holds the
        // specific error.
        const Answer answer = roundTrip(loopback.port(), get(c.target, loopback.port()));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, page("No se ha completado la autorización. Vuelve a Veleta."));
        try {
            result.get();
            ADD_FAILURE() << "accepted " << c.target;
        } catch (const HostError& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

TEST(Loopback, ASilentConnectionGetsItsPageAfterTwoSecondsAndTheWaitRunsOut) {
    Loopback loopback;
    // The silent client takes 2 s of the 2.5 s. The next poll may last until about 3 s, and only
    // then is the deadline seen.
    auto result = std::async(std::launch::async, [&] { return loopback.waitForCallback("S", std::nullopt, 2.5s); });
    const auto start = std::chrono::steady_clock::now();
    const Answer silent = roundTrip(loopback.port(), "");
    const auto answered = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent.status, 400);
    EXPECT_EQ(silent.body, page("Solicitud no válida."));
    // Slightly less than 2 s, to leave room for the clocks and for the moment at which the
    // connection was accepted.
    EXPECT_GE(answered, 1900ms);
    try {
        result.get();
        ADD_FAILURE() << "the wait did not run out";
    } catch (const HostError& error) {
        EXPECT_EQ(error.message(), "Se ha agotado el tiempo para conectar ChatGPT. Vuelve a intentarlo.");
    }
    // About 3 s are expected; the rest is slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Loopback, ATricklingClientGetsItsPageAfterTwoSecondsAndTheRedirectBehindItIsAccepted) {
    Loopback loopback;
    const uint16_t port = loopback.port();
    auto result = std::async(std::launch::async, [&] { return loopback.waitForCallback("S", std::nullopt, 30s); });
    // Connects before the redirect does and so stands first in the queue. The redirect waits
    // behind it until the listener has given this client up.
    const int trickler = connectToListener(port);
    ASSERT_GE(trickler, 0);
    const std::string stray = slowStray(port);
    auto trickled = std::async(std::launch::async, [&] { return trickle(trickler, stray); });
    // Returns only after the trickling client has had its 2 s, because connections are served one
    // at a time.
    const Answer accepted = roundTrip(port, get("/auth/callback?state=S&code=c1&client_id=oaiapp_9", port));

    const Trickled answered = trickled.get();
    EXPECT_EQ(answered.answer.status, 400);
    EXPECT_EQ(answered.answer.body, page("Solicitud no válida."));
    // The listener answered before the request was complete; otherwise all of it would have been
    // sent.
    EXPECT_LT(answered.sent, stray.size());
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(result.get().code, "c1");
}

// A connection being served is finished first, so a client that sends a
// byte now and then holds the wait past its end by its 2 s at most.
TEST(Loopback, ATricklingClientHoldsTheWaitPastItsEndForItsTwoSecondsAtMost) {
    Loopback loopback;
    const auto start = std::chrono::steady_clock::now();
    // The client has to connect within these 200 ms. Its connection is then served for 2 s, long
    // past the deadline.
    auto result = std::async(std::launch::async, [&] { return loopback.waitForCallback("S", std::nullopt, 200ms); });
    const int trickler = connectToListener(loopback.port());
    ASSERT_GE(trickler, 0);
    const std::string stray = slowStray(loopback.port());
    const Trickled answered = trickle(trickler, stray);
    EXPECT_EQ(answered.answer.status, 400);
    EXPECT_EQ(answered.answer.body, page("Solicitud no válida."));
    EXPECT_LT(answered.sent, stray.size());
    try {
        result.get();
        ADD_FAILURE() << "the wait did not run out";
    } catch (const HostError& error) {
        EXPECT_EQ(error.message(), "Se ha agotado el tiempo para conectar ChatGPT. Vuelve a intentarlo.");
    }
    // The deadline has passed once the client is answered, so the wait ends at about 2 s without
    // another poll. Reading the whole request would have taken about 15 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The browser's redirect on a connection that the listener took before its
// time ran out is read and accepted, though it arrives after that time.
TEST(Loopback, ARedirectOnAConnectionTakenBeforeTheEndIsAccepted) {
    Loopback loopback;
    auto result = std::async(std::launch::async, [&] { return loopback.waitForCallback("S", std::nullopt, 100ms); });
    const int browser = connectToListener(loopback.port());
    ASSERT_GE(browser, 0);
    // Passes the deadline of 100 ms but stays well within the 2 s for which an accepted connection
    // is read.
    std::this_thread::sleep_for(400ms);
    const std::string redirect = get("/auth/callback?state=S&code=c1&client_id=oaiapp_9", loopback.port());
    ASSERT_EQ(send(browser, redirect.data(), redirect.size(), MSG_NOSIGNAL), static_cast<ssize_t>(redirect.size()));
    const Answer answer = readAnswer(browser);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, page("Autorización recibida. Vuelve a Veleta para comprobar la conexión."));
    EXPECT_EQ(result.get().code, "c1");
}

TEST(Loopback, CloseFreesThePort) {
    uint16_t port;
    {
        // Leaving the block also runs the destructor, so the port has to be free after both ways
        // of closing.
        Loopback loopback;
        port = loopback.port();
        loopback.close();
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    // Nothing listens on the port any longer, so the connection is refused.
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

}  // namespace
