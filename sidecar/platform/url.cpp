#include "platform/url.h"

#include "platform/ascii_text.h"

#include <curl/curl.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

namespace sidecar_platform {
namespace {

constexpr unsigned int kParseFlags = CURLU_NON_SUPPORT_SCHEME;

struct HandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

bool isSchemeCharacter(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme that begins text ("HTTPS" of "HTTPS://a.b"), or none.
std::optional<std::string> writtenScheme(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSchemeCharacter(text[i], i == 0)) ++i;
    if (i == 0 || i >= text.size() || text[i] != ':') return std::nullopt;
    return text.substr(0, i);
}

bool isASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ASCII form of an international host name by UTS #46 (nontransitional,
// the standard's ASCII rules, bidi and joiner checks), or none when the name
// is not a valid one. Done here, before anyone looks at the host, so that the
// name checked, looked up and connected to is one and the same.
std::optional<std::string> asciiHostName(const std::string& host) {
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t options =
        UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
    std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(uidna_openUTS46(options, &status), uidna_close);
    if (U_FAILURE(status)) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string ascii(host.size() * 4 + 64, '\0');
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()),
                                                  ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || info.errors != 0) return std::nullopt;
    ascii.resize(length);
    return ascii;
}

// An address without an authority ("data:,hola", "mailto:ana@example.com"),
// which libcurl's parser refuses for the slashes it lacks: a scheme and what
// follows it, no host and no path components. An http or https address must
// name a host, so those are never taken this way.
bool isOpaqueAddress(const std::string& text, const std::string& scheme) {
    const std::string lower = asciiLowercased(scheme);
    if (lower == "http" || lower == "https" || text.size() == scheme.size() + 1) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

}  // namespace

class URLBuilder {
public:
    static std::optional<URL> fromHandle(CURLU* handle, const std::optional<std::string>& schemeAsWritten) {
        if (!withASCIIHost(handle)) return std::nullopt;
        // libcurl normalises a host only as it parses one (not one set in
        // place: "10.1" stays), and lets percent-encoded bytes into a host
        // that a written host may not hold (a DEL, for one). The address is
        // therefore read from its own absolute text parsed again, which is
        // what a connection parses.
        std::optional<std::string> text = part(handle, CURLUPART_URL);
        if (!text || curl_url_set(handle, CURLUPART_URL, text->c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
        URL url;
        // The host as libcurl holds it, which is the name a connection looks
        // up: taken first, since writing the absolute text turns a "%" in the
        // held host into "%25".
        url.host_ = part(handle, CURLUPART_HOST);
        url.port_ = part(handle, CURLUPART_PORT);
        std::optional<std::string> absolute = part(handle, CURLUPART_URL);
        std::optional<std::string> scheme = part(handle, CURLUPART_SCHEME);
        if (!absolute || !scheme) return std::nullopt;
        url.absoluteString_ = *absolute;
        url.scheme_ = schemeAsWritten.value_or(*scheme);
        url.hasUser_ = part(handle, CURLUPART_USER).has_value();
        url.hasPassword_ = part(handle, CURLUPART_PASSWORD).has_value();
        url.path_ = part(handle, CURLUPART_PATH, CURLU_URLDECODE).value_or("");
        return url;
    }

    static URL opaque(const std::string& text, const std::string& scheme) {
        URL url;
        url.absoluteString_ = text;
        url.scheme_ = scheme;
        return url;
    }

private:
    // Puts the ASCII form of an international host name in its place; false
    // when the name is no valid international name.
    static bool withASCIIHost(CURLU* handle) {
        std::optional<std::string> host = part(handle, CURLUPART_HOST);
        if (!host || isASCII(*host)) return true;
        std::optional<std::string> ascii = asciiHostName(*host);
        return ascii && curl_url_set(handle, CURLUPART_HOST, ascii->c_str(), 0) == CURLUE_OK;
    }
};

std::optional<URL> URL::parse(const std::string& text) {
    Handle handle(curl_url());
    if (!handle) return std::nullopt;
    const CURLUcode result = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags);
    const std::optional<std::string> scheme = writtenScheme(text);
    if (result == CURLUE_BAD_SLASHES && scheme && isOpaqueAddress(text, *scheme))
        return URLBuilder::opaque(text, *scheme);
    if (result != CURLUE_OK) return std::nullopt;
    return URLBuilder::fromHandle(handle.get(), scheme);
}

std::optional<URL> URL::resolve(const std::string& text, const URL& base) {
    // A reference of a fragment alone keeps the whole base address (libcurl
    // would drop its last path segment).
    if (text.starts_with('#')) {
        const std::string& absolute = base.absoluteString_;
        return parse(absolute.substr(0, absolute.find('#')) + text);
    }
    Handle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.absoluteString_.c_str(), kParseFlags) != CURLUE_OK)
        return std::nullopt;
    const CURLUcode result = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kParseFlags);
    const std::optional<std::string> scheme = writtenScheme(text);
    if (result == CURLUE_BAD_SLASHES && scheme && isOpaqueAddress(text, *scheme))
        return URLBuilder::opaque(text, *scheme);
    if (result != CURLUE_OK) return std::nullopt;
    return URLBuilder::fromHandle(handle.get(), scheme ? scheme : std::optional<std::string>(base.scheme_));
}

URL URL::fileURL(const std::string& path) {
    URL url;
    url.scheme_ = "file";
    url.absoluteString_ = "file://" + percentEncode(path, "/!$&'()*+,;=:@");
    url.path_ = path;
    return url;
}

std::string URL::lastPathComponent() const {
    if (path_.empty()) return "";
    std::size_t end = path_.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    std::size_t start = path_.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path_.substr(start, end + 1 - start);
}

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (isUnreserved(c) || alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
            continue;
        }
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 0xF];
    }
    return encoded;
}

}  // namespace sidecar_platform
