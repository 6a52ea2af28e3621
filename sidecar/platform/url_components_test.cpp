// URL components of absolute addresses and of request targets.

#include "platform/url_components.h"

#include <gtest/gtest.h>

namespace {

TEST(URLComponents, ReadsSchemeHostExplicitPortAndUser) {
    const auto plain = platform::parseURLComponents("https://auth.example.test/path?q=1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scheme, "https");
    EXPECT_EQ(plain->host, "auth.example.test");
    // Without a port in the text there is none: the 443 that https implies is not filled in.
    EXPECT_FALSE(plain->port);
    EXPECT_FALSE(plain->hasUser);

    const auto full = platform::parseURLComponents("HTTPS://me@auth.example.test:443/");
    ASSERT_TRUE(full);
    // The scheme keeps its capitals, and a port that is written out is reported even when it is
    // the scheme's default.
    EXPECT_EQ(full->scheme, "HTTPS");
    EXPECT_EQ(full->port, "443");
    EXPECT_TRUE(full->hasUser);
    EXPECT_FALSE(platform::parseURLComponents("no address"));
}

TEST(URLReference, SplitsPathAndDecodedQueryItems) {
    const auto reference = platform::parseURLReference("/auth/callback?code=a%2Fb&flag&state=x+y&&empty=#frag");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->path, "/auth/callback");
    ASSERT_TRUE(reference->query);
    // The query has five pieces between its "&" signs; the empty one in "&&" is dropped, which
    // leaves four.
    ASSERT_EQ(reference->query->size(), 4u);
    EXPECT_EQ((*reference->query)[0].name, "code");
    EXPECT_EQ((*reference->query)[0].value, "a/b");
    // "flag" has no "=", so its value is none, while "empty=" below has a value that is the empty
    // string.
    EXPECT_FALSE((*reference->query)[1].value);
    EXPECT_EQ((*reference->query)[2].value, "x+y");
    EXPECT_EQ((*reference->query)[3].value, "");

    EXPECT_FALSE(platform::parseURLReference("/auth/callback")->query);
    EXPECT_EQ(platform::parseURLReference("/auth%2Fcallback?")->path, "/auth/callback");
    // In order: a space, a cut-off escape, an escape that is not hexadecimal, an authority, a
    // scheme and a control character.
    for (const char* bad : {"/a b", "/a?x=%4", "/a?x=%zz", "//host/a", "http://host/a", "/a\x01"})
        EXPECT_FALSE(platform::parseURLReference(bad)) << bad;
}

}  // namespace
