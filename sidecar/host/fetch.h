#pragma once

// One plain HTTP request for the request thread: a fresh ephemeral session,
// no cookies, no cache, no redirects followed, blocking until the answer is
// complete or the wait has run out.

#include "platform/url_session.h"

#include <string>

struct FetchResult {
    std::string data;
    sidecar_platform::HTTPURLResponse response;
};

// Throws HostError "El proveedor ha tardado demasiado. Inténtalo de nuevo."
// when the wait (seconds) runs out, and "No se ha podido conectar con el
// proveedor. Comprueba tu conexión." on a transport failure or a body of
// 8,000,000 bytes or more. Every HTTP status is returned unchanged.
FetchResult fetch(const sidecar_platform::URLRequest& request, double wait);

// The session configuration every request of the sidecar uses (settings' CA
// bundle and connect-to overrides).
sidecar_platform::URLSessionConfiguration sessionConfiguration();
