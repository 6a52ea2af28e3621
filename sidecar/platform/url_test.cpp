#include "platform/url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(URL, KeepsTheSchemeAsWrittenAndReportsUserInformationEvenWhenEmpty) {
    std::optional<URL> url = URL::parse("HTTPS://Example.COM:8443/a");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->host(), "Example.COM");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_FALSE(url->hasUser());
    // A port only when the text names one (the authorization server's host check relies on it).
    EXPECT_FALSE(URL::parse("https://auth.example.test/path?q=1")->port());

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
    const struct {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"../other.html", "https://example.com/a/other.html"},
        {"/root", "https://example.com/root"},
        {"//cdn.example.org/f", "https://cdn.example.org/f"},
        {"#part", "https://example.com/a/b/page.html?x=1#part"},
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

TEST(URL, MakesPercentEncodedFileURLsAndNamesTheirLastComponent) {
    const URL file = URL::fileURL("/home/ana/Mis documentos/informe año.PDF");
    EXPECT_EQ(file.absoluteString(), "file:///home/ana/Mis%20documentos/informe%20a%C3%B1o.PDF");
    EXPECT_EQ(file.lastPathComponent(), "informe año.PDF");
    EXPECT_EQ(URL::parse("https://example.com/docs/guia%20rapida.pdf/")->lastPathComponent(), "guia rapida.pdf");
    EXPECT_EQ(URL::parse("https://example.com/")->lastPathComponent(), "/");
}

TEST(URL, PercentEncodesAllButUnreservedAndAllowedCharacters) {
    EXPECT_EQ(percentEncode("a b&c=ñ+~"), "a%20b%26c%3D%C3%B1%2B~");
}

}  // namespace
}  // namespace platform
