#include "sync/account_server_request.h"

#include "host/fetch.h"
#include "host/host_error.h"
#include "host/settings.h"
#include "host/unicode_text.h"
#include "platform/url.h"

#include <stdexcept>

namespace {

constexpr const char* kAddressRefused = "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas.";
constexpr std::size_t kBodyLimitBytes = 700'000;
constexpr double kRequestTimeout = 20.0;
constexpr double kFetchWait = 25.0;
constexpr const char* kSpaceIdentityHeader = "X-Fenlow-Space-Identity";

// The host of an address, empty when there is none: without "//" after the
// scheme there is no authority, whatever a lenient parser makes of the rest.
std::string writtenHost(const std::string& address, const sidecar_platform::URL& url) {
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || address.compare(colon + 1, 2, "//") != 0) return "";
    return url.host().value_or("");
}

// The path as written after the authority (libcurl would report "/" for none).
std::string writtenPath(const std::string& address) {
    std::size_t authority = address.find("//");
    if (authority == std::string::npos) return address.substr(address.find(':') + 1);
    std::size_t slash = address.find('/', authority + 2);
    return slash == std::string::npos ? "" : address.substr(slash);
}

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

namespace WorkspaceSync {

const std::string& defaultServer() { return settings().accountServerURL; }

}  // namespace WorkspaceSync

std::string syncServerFromRequest(const Json& request) {
    std::string server(trimWhiteSpaceAndNewlines(stringValue(request, "server").value_or("")));
    if (server.empty()) server = WorkspaceSync::defaultServer();
    validatedServerURL(server);
    return server;
}

const std::string& validatedServerURL(const std::string& address) {
    std::optional<sidecar_platform::URL> url = sidecar_platform::URL::parse(address);
    if (!url) throw HostError(kAddressRefused);
    // "?" and "#" cannot stand unescaped before the query or fragment of an
    // absolute URL, so their presence means there is one (an empty one too).
    if (url->hasUser() || url->hasPassword() || address.find_first_of("?#") != std::string::npos)
        throw HostError(kAddressRefused);
    std::string path = writtenPath(address);
    if (!path.empty() && path != "/") throw HostError(kAddressRefused);
    const std::string host = writtenHost(address, *url);
    const bool secure = url->scheme() == "https";
    const bool localPlain = url->scheme() == "http" && isLoopbackHost(host);
    if (!(secure || localPlain) || host.empty()) throw HostError(kAddressRefused);
    return address;
}

Json syncRequest(const Json& connection, const std::string& path, const std::optional<Json>& body) {
    const std::string server = stringValue(connection, "server").value_or("");
    validatedServerURL(server);

    sidecar_platform::URLRequest request;
    request.url = server + (server.ends_with('/') ? "" : "/") + "v1/" + path;
    request.timeoutInterval = kRequestTimeout;
    if (path == "workspace") request.headers.emplace_back(kSpaceIdentityHeader, "1");
    if (std::optional<std::string> token = stringValue(connection, "token"))
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (body) {
        request.httpMethod = "POST";
        request.httpBody = serializeJson(*body);
        if (request.httpBody.size() >= kBodyLimitBytes)
            throw HostError("Los datos superan el límite de sincronización de 700 KB.");
        request.headers.emplace_back("Content-Type", "application/json");
    }

    FetchResult answer = fetch(request, kFetchWait);
    std::optional<Json> reply = parseJson(answer.data);
    if (!reply) throw std::runtime_error("account server answer is not JSON");
    if (reply->is_array()) throw HostError("Respuesta de sincronización no válida.");
    const long status = answer.response.statusCode;
    if (path == "workspace" && status == 200 && answer.response.value(kSpaceIdentityHeader) != "1")
        throw HostError(
            "Actualiza el servidor de sincronización antes de usar espacios con esta versión de Fenlow. "
            "No se han cambiado tus datos.");
    if (status == 409) throw HostError("Los datos han cambiado en otro dispositivo. Vuelve a sincronizar.");
    if (status == 200) return std::move(*reply);
    throw HostError(stringValue(*reply, "error").value_or("No se puede sincronizar ahora."));
}
