#include "platform/url_components.h"

#include <arpa/inet.h>

#include <algorithm>

namespace exchange_platform {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of `text` is unreserved, a sub-delimiter, one of
// `extra`, or part of a percent-escape.
bool consistsOf(std::string_view text, std::string_view extra) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// Digits whose value is a port number, 0 to 65535; leading zeros count for
// nothing. The empty text passes (an empty port is absent).
bool isPortNumber(std::string_view text) {
    unsigned value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// "[" IPv6address "]" or "[" IPvFuture "]".
bool isIPLiteral(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.front() == 'v' || inner.front() == 'V') {
        const size_t dot = inner.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) return false;
        const std::string_view version = inner.substr(1, dot - 1);
        if (!std::all_of(version.begin(), version.end(), isHexDigit)) return false;
        const std::string_view rest = inner.substr(dot + 1);
        return rest.find('%') == std::string_view::npos && consistsOf(rest, ":");
    }
    unsigned char address[16];
    return inet_pton(AF_INET6, std::string(inner).c_str(), address) == 1;
}

// Splits "userinfo@host:port" into `components`.
bool parseAuthority(std::string_view authority, URLComponents& components) {
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!consistsOf(userInfo, ":")) return false;
        const size_t colon = userInfo.find(':');
        components.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            components.password = std::string(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::optional<std::string_view> port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
        }
        host = host.substr(0, close + 1);
        if (!isIPLiteral(host)) return false;
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (!consistsOf(host, "")) return false;
    }
    if (port && !isPortNumber(*port)) return false;

    components.host = std::string(host);
    if (port && !port->empty()) components.port = std::string(*port);
    return true;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLComponents components;

    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        const std::string_view fragment = text.substr(hash + 1);
        if (!consistsOf(fragment, ":@/?")) return std::nullopt;
        components.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        const std::string_view query = text.substr(question + 1);
        if (!consistsOf(query, ":@/?")) return std::nullopt;
        components.query = std::string(query);
        text = text.substr(0, question);
    }

    const size_t colon = text.find(':');
    const size_t slash = text.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        const std::string_view scheme = text.substr(0, colon);
        // Not a scheme: a relative path whose first segment holds a colon.
        if (!isScheme(scheme)) return std::nullopt;
        components.scheme = std::string(scheme);
        text.remove_prefix(colon + 1);
    }

    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const size_t pathStart = std::min(text.find('/'), text.size());
        if (!parseAuthority(text.substr(0, pathStart), components)) return std::nullopt;
        text.remove_prefix(pathStart);
    }

    if (!consistsOf(text, ":@/")) return std::nullopt;
    components.path = std::string(text);
    return components;
}

std::optional<std::string> URLComponents::string() const {
    if (host && !path.empty() && path.front() != '/') return std::nullopt;
    if (!host && path.starts_with("//")) return std::nullopt;

    std::string text;
    if (scheme) text += *scheme + ":";
    if (host) {
        text += "//";
        if (user || password) {
            text += user.value_or("");
            if (password) text += ":" + *password;
            text += "@";
        }
        text += *host;
        if (port) text += ":" + *port;
    }
    text += path;
    if (query) text += "?" + *query;
    if (fragment) text += "#" + *fragment;
    return text;
}

}  // namespace exchange_platform
