// Relative references of request targets: path and query items.

#include "platform/url_reference.h"

#include <gtest/gtest.h>

namespace {

TEST(URLReference, SplitsPathAndDecodedQueryItems) {
    const auto reference = sidecar_platform::parseURLReference("/auth/callback?code=a%2Fb&flag&state=x+y&&empty=#frag");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->path, "/auth/callback");
    ASSERT_TRUE(reference->query);
    ASSERT_EQ(reference->query->size(), 4u);
    EXPECT_EQ((*reference->query)[0].name, "code");
    EXPECT_EQ((*reference->query)[0].value, "a/b");
    // An item without "=" is kept with no value, unlike "empty=", whose value is present and
    // empty.
    EXPECT_FALSE((*reference->query)[1].value);
    EXPECT_EQ((*reference->query)[2].value, "x+y");
    EXPECT_EQ((*reference->query)[3].value, "");

    EXPECT_FALSE(sidecar_platform::parseURLReference("/auth/callback")->query);
    // The escaped slash is decoded into the path, and the bare "?" at the end does no harm to it.
    EXPECT_EQ(sidecar_platform::parseURLReference("/auth%2Fcallback?")->path, "/auth/callback");
    for (const char* bad : {"/a b", "/a?x=%4", "/a?x=%zz", "//host/a", "http://host/a", "/a\x01"})
        EXPECT_FALSE(sidecar_platform::parseURLReference(bad)) << bad;
}

}  // namespace
