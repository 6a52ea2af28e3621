/*
 * Receives the browser's return from the sign-in on one loopback socket. The constructor binds it
 * and learns the port; waitForCallback then accepts connections one by one and passes the bytes of
 * each through readRequest and readCallbackRequest. A refused request gets its error page and the
 * loop goes on, while one with the expected state goes to parseAuthCallback, whose result or
 * HostError ends the wait once a page is sent. Port and state are both compared with the request,
 * so the redirect address must be built from the same two values.
 */
#include "chatgpt/loopback_listener.h"

#include "chatgpt/split_text.h"
#include "host/host_error.h"
#include "host/unicode_text.h"
#include "platform/ascii_text.h"
#include "platform/url_reference.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBacklog = 4;
// Bounds one poll, so that an idle wait looks at its deadline about once a second.
constexpr int kPollMilliseconds = 1000;
constexpr time_t kConnectionTimeoutSeconds = 2;
// Tested before each read, not after it: 16,383 bytes still allow one more chunk, so a request can
// reach 20,479 bytes.
constexpr std::size_t kReadLimit = 16'384;
constexpr std::size_t kReadChunk = 4'096;

const char* const kBadRequest = "Solicitud no válida.";
const char* const kUnverifiedRequest = "No se ha podido verificar esta solicitud.";
const char* const kIncomplete = "El registro de ChatGPT está incompleto o corresponde a otra cuenta.";

// The bytes of one connection, up to the end of its head, its end or until.
// The limit holds for the whole request, so a client that sends a byte now
// and then cannot keep the listener reading.
std::string readRequest(int connection, std::chrono::steady_clock::time_point until) {
    std::string data;
    char buffer[kReadChunk];
    while (data.size() < kReadLimit) {
        // Rounded up, so that a remaining 0.4 ms becomes a poll of 1 ms; rounded down it would be
        // 0 and end the reading early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) < 1) break;
        const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        data.append(buffer, static_cast<std::size_t>(received));
        // Searches all the data and not just the new chunk, because the blank line may be split
        // between two reads.
        if (data.find("\r\n\r\n") != std::string::npos) break;
    }
    return data;
}

CallbackRequest refused(int status, const char* message) { return {LoopbackPage{status, message}, ""}; }

// The receive timeout bounds a single recv, while readRequest bounds the whole request. The send
// timeout keeps a client that does not read from blocking sendPage for good.
void setConnectionOptions(int connection) {
    const timeval timeout{kConnectionTimeoutSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Linux has no SO_NOSIGPIPE: sendPage passes MSG_NOSIGNAL instead.
}

// Writes one complete HTTP/1.1 answer with the page around message in a
// single send; a short or failed send is neither retried nor reported.
void sendPage(int connection, const std::string& message, int status = 200) {
    // The message goes into the HTML unescaped, so it must be fixed text, as it is at each call
    // here.
    const std::string page =
        "<!doctype html><html lang=\"es\"><meta charset=\"utf-8\"><title>Veleta · ChatGPT</title><p>" + message +
        "</p></html>";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                               "\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Length: " +
                               std::to_string(page.size()) +
                               "\r\n"
                               "Cache-Control: no-store\r\n"
                               "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
                               "Referrer-Policy: no-referrer\r\n"
                               "Connection: close\r\n"
                               "\r\n" +
                               page;
    // Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE, which by default
    // ends the process.
    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace

CallbackRequest readCallbackRequest(std::string_view bytes, uint16_t port, const std::string& state) {
    const std::vector<std::string> lines = splitAt(decodeUTF8Lossy(bytes), "\r\n");
    // Runs of spaces separate like one, so "GET   /auth/callback?state=S   HTTP/1.1" has three
    // pieces. Empty input has fewer and is refused.
    const std::vector<std::string> requestLine = splitAtSpaces(lines.front());
    if (requestLine.size() != 3 || requestLine[0] != "GET") return refused(400, kBadRequest);

    const std::string* host = nullptr;
    int hostLines = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (sidecar_platform::asciiLowercased(lines[i]).starts_with("host:")) {
            host = &lines[i];
            ++hostLines;
        }
    }
    if (hostLines != 1) return refused(400, kBadRequest);
    // The comparison is with the numeric address, so a request made under another name is refused,
    // even localhost. The 5 is the length of "host:".
    if (trimHorizontalSpace(std::string_view(*host).substr(5)) != "127.0.0.1:" + std::to_string(port))
        return refused(400, kBadRequest);
    // Browsers send no Origin with a plain GET navigation such as the redirect, so a request that
    // has one is something else.
    for (const std::string& line : lines)
        if (sidecar_platform::asciiLowercased(line).starts_with("origin:")) return refused(400, kBadRequest);

    const std::string& target = requestLine[1];
    if (!target.starts_with("/auth/callback?")) return refused(404, "Página no disponible.");
    const std::optional<sidecar_platform::URLReference> reference = sidecar_platform::parseURLReference(target);
    if (!reference || !reference->query) return refused(400, kUnverifiedRequest);
    const sidecar_platform::URLQueryItem* stateItem = nullptr;
    int stateItems = 0;
    for (const sidecar_platform::URLQueryItem& item : *reference->query) {
        if (item.name != "state") continue;
        stateItem = &item;
        ++stateItems;
    }
    // The count must be tested first: with no `state` item the pointer is null. An item without
    // "=" has no value and so never equals state.
    if (stateItems != 1 || stateItem->value != state) return refused(400, kUnverifiedRequest);
    return {std::nullopt, target};
}

Loopback::Loopback() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw HostError("No se ha podido preparar el regreso de ChatGPT.");
    // The browser opener is started while the socket is open; it must not inherit it.
    fcntl(fd_, F_SETFD, FD_CLOEXEC);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, kBacklog) != 0) {
        // The destructor does not run when a constructor throws, so the socket has to be closed
        // here.
        close();
        throw HostError("No se ha podido abrir el regreso local de ChatGPT.");
    }
    // Port 0 let the system choose, so the real port has to be read back from the bound socket.
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || length != sizeof address) {
        close();
        throw HostError("No se ha podido obtener el puerto de conexión.");
    }
    port_ = ntohs(address.sin_port);
}

Loopback::~Loopback() { close(); }

void Loopback::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Marks the socket as closed, so that the destructor does not close a descriptor number that
    // the system may have given out again.
    fd_ = -1;
}

AuthCallback Loopback::waitForCallback(const std::string& state, const std::optional<std::string>& clientID,
                                       std::chrono::duration<double> wait) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
    while (true) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw HostError("Se ha agotado el tiempo para conectar ChatGPT. Vuelve a intentarlo.");
        pollfd listening{fd_, POLLIN, 0};
        if (poll(&listening, 1, kPollMilliseconds) < 1) continue;
        // The close-on-exec flag of the listening socket does not pass to accepted ones, so it is
        // asked for here.
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;

        setConnectionOptions(connection);
        // A connection that was accepted is read and answered in full, also
        // when the deadline passes meanwhile: the redirect may be in it.
        const auto readUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectionTimeoutSeconds);
        const CallbackRequest request = readCallbackRequest(readRequest(connection, readUntil), port_, state);
        if (request.refusal) {
            sendPage(connection, request.refusal->message, request.refusal->status);
            ::close(connection);
            continue;
        }
        // The state has already matched, so a HostError now is the outcome of this sign-in and
        // ends the wait, unlike a stray request. The browser sees a general sentence; the caller
        // gets the exact error.
        try {
            AuthCallback callback = parseAuthCallback(request.target, state, clientID);
            sendPage(connection, "Autorización recibida. Vuelve a Veleta para comprobar la conexión.");
            ::close(connection);
            return callback;
        } catch (const HostError&) {
            sendPage(connection, "No se ha completado la autorización. Vuelve a Veleta.", 400);
            ::close(connection);
            throw;
        }
    }
}

AuthCallback parseAuthCallback(const std::string& target, const std::string& state,
                               const std::optional<std::string>& clientID) {
    const std::optional<sidecar_platform::URLReference> reference = sidecar_platform::parseURLReference(target);
    if (!reference || reference->path != "/auth/callback") throw HostError("Ruta de autorización no válida.");

    std::map<std::string, std::string> parameters;
    for (const sidecar_platform::URLQueryItem& item :
         reference->query.value_or(std::vector<sidecar_platform::URLQueryItem>{})) {
        // Refusing repeats leaves no doubt about which of two codes counts.
        if (!item.value || parameters.contains(item.name)) throw HostError("Respuesta de autorización no válida.");
        parameters[item.name] = *item.value;
    }
    // Keeps a missing parameter apart from an empty one: "error=" yields an empty text and still
    // counts as an error below.
    auto parameter = [&](const char* name) -> std::optional<std::string> {
        auto found = parameters.find(name);
        return found == parameters.end() ? std::nullopt : std::optional<std::string>(found->second);
    };

    // Comes before `error` and `code`, so nothing else in the answer is acted on until the state
    // has matched.
    if (parameter("state") != state) throw HostError("No se ha podido verificar el regreso de ChatGPT.");
    if (parameter("error")) throw HostError("No se ha autorizado la conexión con ChatGPT. Puedes volver a intentarlo.");
    const std::optional<std::string> code = parameter("code");
    if (!code || code->empty()) throw HostError(kIncomplete);
    // The id in the redirect comes first and the known one fills in for it. With "oaiapp_y" known,
    // a redirect without `client_id` yields "oaiapp_y", and one with "oaiapp_z" is refused below.
    const std::optional<std::string> returnedClientID = parameter("client_id") ? parameter("client_id") : clientID;
    if (!returnedClientID || !returnedClientID->starts_with("oaiapp_")) throw HostError(kIncomplete);
    if (clientID && *returnedClientID != *clientID) throw HostError(kIncomplete);
    return {*code, *returnedClientID};
}
