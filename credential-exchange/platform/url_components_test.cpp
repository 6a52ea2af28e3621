#include "platform/url_components.h"

#include <gtest/gtest.h>

namespace exchange_platform {
namespace {

struct ParseCase {
    const char* text;
    std::optional<std::string> scheme, user, password, host, port;
    std::string path;
    std::optional<std::string> query, fragment;
};

const std::optional<std::string> none;

const ParseCase kParseCases[] = {
    {"https://example.com", "https", none, none, "example.com", none, "", none, none},
    {"https://ana:clave@example.com:8443/a/b?x=1&y=%2F#f/r?", "https", "ana", "clave",
     "example.com", "8443", "/a/b", "x=1&y=%2F", "f/r?"},
    {"https://@example.com/", "https", "", none, "example.com", none, "/", none, none},
    {"https://:@example.com/", "https", "", "", "example.com", none, "/", none, none},
    {"https://example.com:/", "https", none, none, "example.com", none, "/", none, none},
    {"https:///ruta", "https", none, none, "", none, "/ruta", none, none},
    {"https:example.com", "https", none, none, none, none, "example.com", none, none},
    {"HTTPS://EXAMPLE.com/", "HTTPS", none, none, "EXAMPLE.com", none, "/", none, none},
    {"https://example.com:65535", "https", none, none, "example.com", "65535", "", none, none},
    {"https://example.com:00080/", "https", none, none, "example.com", "00080", "/", none, none},
    {"http://[2001:db8::1]:0/", "http", none, none, "[2001:db8::1]", "0", "/", none, none},
    {"http://[2001:db8::1]:80/", "http", none, none, "[2001:db8::1]", "80", "/", none, none},
    {"http://[v1.fe80::a+en1]/", "http", none, none, "[v1.fe80::a+en1]", none, "/", none, none},
    {"//example.com/x", none, none, none, "example.com", none, "/x", none, none},
    {"entrar/aqui?x", none, none, none, none, none, "entrar/aqui", "x", none},
    {"mailto:ana@example.com", "mailto", none, none, none, none, "ana@example.com", none, none},
};

class URLComponentsParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(URLComponentsParseTest, SplitsTheComponents) {
    const ParseCase& c = GetParam();
    std::optional<URLComponents> components = URLComponents::parse(c.text);
    ASSERT_TRUE(components);
    EXPECT_EQ(components->scheme, c.scheme);
    EXPECT_EQ(components->user, c.user);
    EXPECT_EQ(components->password, c.password);
    EXPECT_EQ(components->host, c.host);
    EXPECT_EQ(components->port, c.port);
    EXPECT_EQ(components->path, c.path);
    EXPECT_EQ(components->query, c.query);
    EXPECT_EQ(components->fragment, c.fragment);
}

INSTANTIATE_TEST_SUITE_P(Texts, URLComponentsParseTest, testing::ValuesIn(kParseCases));

class URLComponentsRefusalTest : public testing::TestWithParam<const char*> {};

TEST_P(URLComponentsRefusalTest, IsNotAURIReference) {
    EXPECT_FALSE(URLComponents::parse(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Texts, URLComponentsRefusalTest,
                         testing::Values("https://exa mple.com/", "https://example.com/a b",
                                         "https://ex\xC3\xA1mple.com/", "https://example.com/%zz",
                                         "https://example.com/%4", "https://example.com:80a/",
                                         "https://example.com:65536/",
                                         "https://example.com:4294967376/", "https://[::1]:99999/",
                                         "https://[2001:db8::zz]/", "https://[2001:db8::1/",
                                         "https://[::1]x/", "https://ana@bea@example.com/",
                                         "https://example.com/#a#b", "1http://example.com/",
                                         "://example.com/", "https://exa<mple.com/",
                                         "https://example.com/\x01"));

TEST(URLComponentsTest, RecomposesAfterChanges) {
    std::optional<URLComponents> components =
        URLComponents::parse("https://example.com:8443/a/b?x=1#f");
    ASSERT_TRUE(components);
    components->path = "/";
    components->query.reset();
    components->fragment.reset();
    EXPECT_EQ(components->string(), "https://example.com:8443/");

    components->user = "ana";
    components->password = "";
    EXPECT_EQ(components->string(), "https://ana:@example.com:8443/");
}

TEST(URLComponentsTest, RecomposesEveryParsedTextUnchanged) {
    for (const char* text :
         {"https://ana:clave@example.com:8443/a/b?x=1#f", "https://@example.com/",
          "mailto:ana@example.com", "//example.com/x", "entrar/aqui?x"}) {
        std::optional<URLComponents> components = URLComponents::parse(text);
        ASSERT_TRUE(components) << text;
        EXPECT_EQ(components->string(), text);
    }
}

TEST(URLComponentsTest, RefusesPathsThatCannotFollowTheirAuthority) {
    URLComponents relativeAfterHost = *URLComponents::parse("https://example.com");
    relativeAfterHost.path = "a";
    EXPECT_FALSE(relativeAfterHost.string());

    URLComponents doubleSlashWithoutHost = *URLComponents::parse("https:x");
    doubleSlashWithoutHost.path = "//x";
    EXPECT_FALSE(doubleSlashWithoutHost.string());
}

}  // namespace
}  // namespace exchange_platform
