#include "sync/account_server_request.h"

#include "fetch.h"
#include "host_error.h"
#include "settings.h"
#include "unicode_text.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr const char* kAddressRefused = "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas.";
constexpr std::size_t kBodyLimitBytes = 700'000;
constexpr double kRequestTimeout = 20.0;
constexpr double kFetchWait = 25.0;
constexpr const char* kSpaceIdentityHeader = "X-Fenlow-Space-Identity";

// The parts of an absolute URL that decide whether it may be used, as
// libcurl's parser reads it (any scheme accepted).
struct AddressParts {
    std::string scheme;  // as written
    std::string host;    // empty when there is none
    bool hasUser = false;
    bool hasPassword = false;
};

std::optional<std::string> urlPart(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

std::optional<AddressParts> parseAddress(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, address.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    std::size_t colon = address.find(':');
    if (colon == std::string::npos) return std::nullopt;
    AddressParts parts;
    parts.scheme = address.substr(0, colon);
    // Without "//" after the scheme there is no authority, so no host.
    if (address.compare(colon + 1, 2, "//") == 0) parts.host = urlPart(handle.get(), CURLUPART_HOST).value_or("");
    parts.hasUser = urlPart(handle.get(), CURLUPART_USER).has_value();
    parts.hasPassword = urlPart(handle.get(), CURLUPART_PASSWORD).has_value();
    return parts;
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

const std::string& defaultServer() {
    static const std::string server = settings().accountServerURL;
    return server;
}

}  // namespace WorkspaceSync

std::string syncServerFromRequest(const Json& request) {
    std::string server(trimWhiteSpaceAndNewlines(stringValue(request, "server").value_or("")));
    if (server.empty()) server = WorkspaceSync::defaultServer();
    validatedServerURL(server);
    return server;
}

const std::string& validatedServerURL(const std::string& address) {
    std::optional<AddressParts> parts = parseAddress(address);
    if (!parts) throw HostError(kAddressRefused);
    // "?" and "#" cannot stand unescaped before the query or fragment of an
    // absolute URL, so their presence means there is one (an empty one too).
    if (parts->hasUser || parts->hasPassword || address.find_first_of("?#") != std::string::npos)
        throw HostError(kAddressRefused);
    std::string path = writtenPath(address);
    if (!path.empty() && path != "/") throw HostError(kAddressRefused);
    const bool secure = parts->scheme == "https";
    const bool localPlain = parts->scheme == "http" && isLoopbackHost(parts->host);
    if (!(secure || localPlain) || parts->host.empty()) throw HostError(kAddressRefused);
    return address;
}

Json syncRequest(const Json& connection, const std::string& path, const std::optional<Json>& body) {
    const std::string server = stringValue(connection, "server").value_or("");
    validatedServerURL(server);

    platform::URLRequest request;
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
