#pragma once

// The one-shot HTTP/1.1 listener on 127.0.0.1 that receives the browser's
// redirect at the end of a ChatGPT sign-in. It answers every request with a
// small Spanish page, ignores requests that are not the expected redirect,
// and hands the authorization code and the OAuth client id back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AuthCallback {
    std::string code;
    std::string clientID;
};

class Loopback {
public:
    // Binds a listening socket to 127.0.0.1 and a port the system chooses.
    // Throws HostError "No se ha podido preparar el regreso de ChatGPT." (no
    // socket), "No se ha podido abrir el regreso local de ChatGPT." (bind or
    // listen) or "No se ha podido obtener el puerto de conexión.".
    Loopback();
    // Closes the socket when close() has not.
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    uint16_t port() const { return port_; }

    // Serves connections one at a time until the redirect to /auth/callback
    // with the expected state arrives, and returns what parseAuthCallback
    // read from it. Each connection's request is read for at most 2 s in
    // all; whatever arrived by then is checked and answered. The deadline is
    // checked before each poll of at most 1 s, so a connection being served
    // is finished first and the wait ends at most about 3 s after wait.
    // Throws HostError "Se ha agotado el tiempo para conectar ChatGPT. Vuelve
    // a intentarlo." after wait, or the error of parseAuthCallback.
    AuthCallback waitForCallback(const std::string& state, const std::optional<std::string>& clientID,
                                 std::chrono::duration<double> wait = std::chrono::seconds(240));

    void close();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The page of one answer: its HTTP status and its message.
struct LoopbackPage {
    int status;
    std::string message;
};

// A connection's request as the listener reads it: either the page that
// refuses it, or the target of the redirect with the expected state.
struct CallbackRequest {
    std::optional<LoopbackPage> refusal;
    std::string target;  // set when there is no refusal
};

// Reads the bytes one connection sent (decoded as UTF-8 with every invalid
// sequence replaced, cut into lines at CR LF) and checks them in order: a
// request line of three pieces beginning with "GET", exactly one Host line
// naming 127.0.0.1:port, no Origin line (else 400 "Solicitud no válida."), a
// target beginning with "/auth/callback?" (else 404 "Página no disponible."),
// and exactly one `state` item with a value equal to state (else 400 "No se
// ha podido verificar esta solicitud."). Incomplete bytes are read as they
// stand.
CallbackRequest readCallbackRequest(std::string_view bytes, uint16_t port, const std::string& state);

// Reads the redirect target "/auth/callback?...": path exactly
// "/auth/callback" (else "Ruta de autorización no válida."), no repeated
// parameter and none without a value ("Respuesta de autorización no
// válida."), state equal to state ("No se ha podido verificar el regreso de
// ChatGPT."), no `error` ("No se ha autorizado la conexión con ChatGPT. Puedes
// volver a intentarlo."), a non-empty code and a client id (client_id, else
// clientID) that begins with "oaiapp_" and equals clientID when one is given
// ("El registro de ChatGPT está incompleto o corresponde a otra cuenta.").
AuthCallback parseAuthCallback(const std::string& target, const std::string& state,
                               const std::optional<std::string>& clientID);
