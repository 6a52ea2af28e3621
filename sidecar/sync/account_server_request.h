#pragma once

// Requests to the Fenlow account server. Every path is the server address
// followed by "/v1/" and a name; bodies and replies are JSON objects.
//
// A connection names where to send and how to authenticate: its `server`
// string is the address, its `token` string (when present, even empty) the
// bearer token. Before sign-in it is {"server": address}; afterwards the whole
// stored sync session.

#include "host/json_values.h"

#include <optional>
#include <string>

namespace WorkspaceSync {

// The account server used when a request names none (setting accountServerURL).
const std::string& defaultServer();

}  // namespace WorkspaceSync

// The address a sign-in, sign-up or recovery request asks for: its `server`
// string without the Unicode white space and line breaks at its ends, or the
// default server when that is empty; returned as written once it passes
// validatedServerURL.
std::string syncServerFromRequest(const Json& request);

// The address, unchanged, when it may be used: an absolute "https" URL, or
// "http" to 127.0.0.1, localhost or [::1] only; with a host, an empty or "/"
// path and no user, password, query or fragment. A port is allowed. Throws
// HostError "El servidor debe usar HTTPS. HTTP solo se admite en localhost
// para pruebas." otherwise.
const std::string& validatedServerURL(const std::string& address);

// One account-server call: a GET without a body, a POST of the compact body
// with one. Returns the reply object of a 200 answer. Throws HostError for a
// body of 700000 bytes or more, the fetch failures, a reply that is a JSON
// array, a 200 workspace answer without "X-Fenlow-Space-Identity: 1", a 409,
// and any other status (the reply's `error` string or "No se puede
// sincronizar ahora."); an answer that is not JSON at all throws a plain
// std::runtime_error.
Json syncRequest(const Json& connection, const std::string& path, const std::optional<Json>& body);
