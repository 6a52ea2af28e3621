/*
 * Checks how URL splits text into parts and writes it back, with literal inputs and expected
 * strings. parse and resolve return an optional that is empty when the text is refused, so the
 * tests cover both accepted and refused spellings. The tables stream their input into the failure
 * message, which names the case that broke. No state is shared between the tests.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

namespace sidecar_platform {
namespace {

TEST(URL, KeepsTheSchemeAsWrittenAndReportsUserInformationEvenWhenEmpty) {
    std::optional<URL> url = URL::parse("HTTPS://Example.COM:8443/a");
    ASSERT_TRUE(url);
    // Scheme and host keep their letter case, so code that compares them has to ignore case
    // itself.
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->host(), "Example.COM");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_FALSE(url->hasUser());
    // A port only when the text names one (the authorization server's host check relies on it).
    EXPECT_FALSE(URL::parse("https://auth.example.test/path?q=1")->port());

    // An "@" with nothing before it still counts as a user, and a ":" with nothing after it as a
    // password, so a check for user information cannot be passed by leaving them empty.
    std::optional<URL> emptyUser = URL::parse("http://@example.com/");
    ASSERT_TRUE(emptyUser);
    EXPECT_TRUE(emptyUser->hasUser());
    std::optional<URL> emptyPassword = URL::parse("http://u:@example.com/");
    ASSERT_TRUE(emptyPassword);
    EXPECT_TRUE(emptyPassword->hasPassword());

    EXPECT_FALSE(URL::parse(""));
    EXPECT_FALSE(URL::parse("example.com/a"));
}

TEST(URL, ResolvesReferencesAgainstABase) {
    const URL base = *URL::parse("https://example.com/a/b/page.html?x=1");
    // For "../other.html" the base loses page.html, leaving /a/b/, and ".." then removes b, which
    // gives /a/other.html. The base's query survives only for the reference that is a bare
    // fragment.
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"../other.html", "https://example.com/a/other.html"}, {"/root", "https://example.com/root"},
        {"//cdn.example.org/f", "https://cdn.example.org/f"},  {"#part", "https://example.com/a/b/page.html?x=1#part"},
        {"http://else.example/", "http://else.example/"},
    };
    for (const auto& c : cases) {
        std::optional<URL> resolved = URL::resolve(c.reference, base);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.expected) << c.reference;
    }
    EXPECT_EQ(URL::resolve("HTTP://else.example/", base)->scheme(), "HTTP");
    EXPECT_EQ(URL::resolve("other", base)->scheme(), "https");
}

TEST(URL, HoldsHostNamesAsTheConnectionLooksThemUp) {
    const struct {
        const char* text;
        const char* host;  // nullptr: does not parse
        const char* absolute;
    } cases[] = {
        {"http://bücher.example/a?q=ü", "xn--bcher-kva.example", "http://xn--bcher-kva.example/a?q=ü"},
        {"https://BÜCHER.example:8443/", "xn--bcher-kva.example", "https://xn--bcher-kva.example:8443/"},
        {"http://b%C3%BCcher.example/", "xn--bcher-kva.example", "http://xn--bcher-kva.example/"},
        {"http://faß.example/", "xn--fa-hia.example", "http://xn--fa-hia.example/"},
        {"http://①②⑦。⓪。⓪。①/", "127.0.0.1", "http://127.0.0.1/"},
        {"http://①⓪。①/", "10.0.0.1", "http://10.0.0.1/"},
        {"http://Example.COM/", "Example.COM", "http://Example.COM/"},
        {"http://a%25b.example/", "a%b.example", "http://a%25b.example/"},
        {"http:/0x%7f.example/", nullptr, nullptr},
        {"http://bücher..example/", nullptr, nullptr},
        {"http://⒈example.com/", nullptr, nullptr},
        {"http://aא.example/", nullptr, nullptr},
        {"http://a\u200Db.example/", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::optional<URL> url = URL::parse(c.text);
        // Tested in both directions: a refused text that parses fails here just as an accepted one
        // that does not.
        ASSERT_EQ(url.has_value(), c.host != nullptr) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->absoluteString(), c.absolute) << c.text;
    }
    const URL base = *URL::parse("https://example.com/a/");
    EXPECT_EQ(URL::resolve("//bücher.example/b", base)->absoluteString(), "https://xn--bcher-kva.example/b");
}

TEST(URL, ParsesAddressesWithoutAnAuthorityExceptWebAddresses) {
    const URL base = *URL::parse("https://example.com/a/");
    for (const char* text :
         {"data:text/html,<b>hola</b>", "mailto:ana@example.com", "javascript:alert(1)", "DATA:,x"}) {
        // These texts carry their own scheme, so resolving them must ignore the base and give the
        // same result as parsing.
        for (std::optional<URL> url : {URL::parse(text), URL::resolve(text, base)}) {
            ASSERT_TRUE(url) << text;
            EXPECT_EQ(url->absoluteString(), text);
            EXPECT_EQ(url->scheme(), std::string(text).substr(0, std::string(text).find(':')));
            EXPECT_FALSE(url->host()) << text;
            EXPECT_FALSE(url->port()) << text;
        }
    }
    // A web address needs "//" before its host; the other schemes need something after the colon,
    // and a raw space is refused.
    for (const char* text : {"http:example.com/a", "https:example.com", "data:text/plain,a b", "mailto:"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

TEST(URL, MakesPercentEncodedFileURLsAndNamesTheirLastComponent) {
    const URL file = URL::fileURL("/home/ana/Mis documentos/informe año.PDF");
    // The slashes stay as separators, while a space becomes %20 and ñ its two UTF-8 bytes, %C3%B1.
    EXPECT_EQ(file.absoluteString(), "file:///home/ana/Mis%20documentos/informe%20a%C3%B1o.PDF");
    EXPECT_EQ(file.lastPathComponent(), "informe año.PDF");
    // The component is decoded and a trailing slash is skipped; a path that is only the root gives
    // "/".
    EXPECT_EQ(URL::parse("https://example.com/docs/guia%20rapida.pdf/")->lastPathComponent(), "guia rapida.pdf");
    EXPECT_EQ(URL::parse("https://example.com/")->lastPathComponent(), "/");
}

TEST(URL, PercentEncodesAllButUnreservedAndAllowedCharacters) {
    // "&", "=" and "+" are escaped too, so the result can stand as one value in a query without
    // splitting it or having its plus read as a space.
    EXPECT_EQ(percentEncode("a b&c=ñ+~"), "a%20b%26c%3D%C3%B1%2B~");
}

}  // namespace
}  // namespace sidecar_platform
