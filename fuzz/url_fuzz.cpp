// Fuzz target: the sidecar's URL parser against libcurl's, which makes the
// connection. The first byte picks parsing the rest as an absolute address or
// resolving it against a fixed base. Every address that parses with a host
// must be read by curl_url() with the same host and port, and parsing its
// absolute text again must give the same address; one without a host is the
// text as given, never an http or https address.

#include "curl_url_part.h"
#include "platform/url.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct CurlParts {
    std::optional<std::string> host;
    std::optional<std::string> port;
};

std::optional<CurlParts> curlParts(const std::string& text) {
    CURLU* handle = curl_url();
    std::optional<CurlParts> parts;
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
        parts = CurlParts{curlPart(handle, CURLUPART_HOST), curlPart(handle, CURLUPART_PORT)};
    curl_url_cleanup(handle);
    return parts;
}

bool isWebScheme(std::string scheme) {
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

void check(const sidecar_platform::URL& url, const std::string& text, bool absolute) {
    if (!url.host()) {
        if (isWebScheme(url.scheme())) std::abort();
        if (absolute && url.absoluteString() != text) std::abort();
        return;
    }
    std::optional<CurlParts> curl = curlParts(url.absoluteString());
    if (!curl || curl->host != url.host() || curl->port != url.port()) std::abort();
    std::optional<sidecar_platform::URL> again = sidecar_platform::URL::parse(url.absoluteString());
    if (!again || again->absoluteString() != url.absoluteString() || again->host() != url.host() ||
        again->port() != url.port() || again->hasUser() != url.hasUser() || again->hasPassword() != url.hasPassword())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (text.find('\0') != std::string::npos) return 0;
    static const sidecar_platform::URL base = *sidecar_platform::URL::parse("https://www.example.com/a/b/c?q=1#f");
    const bool absolute = data[0] % 2 == 0;
    std::optional<sidecar_platform::URL> url =
        absolute ? sidecar_platform::URL::parse(text) : sidecar_platform::URL::resolve(text, base);
    if (url) check(*url, text, absolute);
    return 0;
}
