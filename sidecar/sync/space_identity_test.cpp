// The legacy layout and the space-identity predicates on workspaces.

#include "sync/space_identity.h"

#include "space_identity_reference.h"

#include <gtest/gtest.h>

namespace {

// Throws on malformed text, so a typo in a case fails its test instead of passing as a workspace
// of the wrong shape.
Json parse(const char* text) { return Json::parse(text); }

}  // namespace

// The presence of an identity key decides, not its value: an empty mergedSpaceIds or a null
// legacyAmbiguous already ends the legacy layout. One entry that is not an object spoils the whole
// array, and an array at the root fails whatever it contains.
TEST(SpaceIdentity, LegacyLayoutNeedsAnArrayOfObjectsWithoutIdentityFields) {
    const struct {
        const char* workspace;
        bool legacy;
    } cases[] = {
        {R"({"spaceAppearance":[]})", true},
        {R"({"spaceAppearance":[{"color":"red"},{"icon":"x"}]})", true},
        {R"({})", false},
        {R"({"spaceAppearance":{}})", false},
        {R"({"spaceAppearance":[{"color":"red"},"blue"]})", false},
        {R"({"spaceAppearance":[{"color":"red"},{"spaceId":"s1"}]})", false},
        {R"({"spaceAppearance":[{"mergedSpaceIds":[]}]})", false},
        {R"({"spaceAppearance":[{"legacyAmbiguous":null}]})", false},
        {R"([{"spaceAppearance":[]}])", false},
    };
    for (const auto& c : cases) {
        Json workspace = parse(c.workspace);
        EXPECT_EQ(isLegacySpaceLayout(&workspace), c.legacy) << c.workspace;
    }
    // An absent workspace has no JSON text, so it cannot be a row of the table.
    EXPECT_FALSE(isLegacySpaceLayout(nullptr));
}

TEST(SpaceIdentity, RemovingIdentityKeepsEverythingElse) {
    Json newer = parse(R"({"spaces":["A","B"],"tabs":{"A":[1]},
        "spaceAppearance":[{"spaceId":"s1","mergedSpaceIds":["s0"],"color":"red"},{"legacyAmbiguous":null,"icon":"x"}]})");
    Json expected = parse(R"({"spaces":["A","B"],"tabs":{"A":[1]},"spaceAppearance":[{"color":"red"},{"icon":"x"}]})");
    std::optional<Json> stripped = removingSpaceIdentity(&newer);
    // Stops the test here when the optional is empty, since the next line dereferences it.
    ASSERT_TRUE(stripped);
    EXPECT_EQ(*stripped, expected);

    Json noAppearance = parse(R"({"spaces":[]})");
    // Without an appearance array the result is empty, not an unchanged copy.
    EXPECT_FALSE(removingSpaceIdentity(&noAppearance));
    EXPECT_FALSE(removingSpaceIdentity(nullptr));
}

TEST(SpaceIdentity, WorkspacesMatchStripsOnlyTheFirstSide) {
    Json newer = parse(R"({"spaces":["A"],"spaceAppearance":[{"spaceId":"s1","color":"red"}]})");
    Json legacy = parse(R"({"spaces":["A"],"spaceAppearance":[{"color":"red"}]})");
    Json otherLegacy = parse(R"({"spaces":["A"],"spaceAppearance":[{"color":"blue"}]})");
    // The second side is legacy, so entriesMatch skips spaceId in the first and compares only
    // color.
    EXPECT_TRUE(workspacesMatch(&newer, &legacy));
    // Swapped, the second side carries spaceId and is not legacy, so the plain comparison applies
    // and sees one key against two.
    EXPECT_FALSE(workspacesMatch(&legacy, &newer));
    EXPECT_FALSE(workspacesMatch(&newer, &otherLegacy));
    // Here too the plain comparison applies, and identity fields count as ordinary values.
    EXPECT_TRUE(workspacesMatch(&newer, &newer));
    EXPECT_TRUE(workspacesMatch(nullptr, nullptr));
    EXPECT_FALSE(workspacesMatch(nullptr, &legacy));
}

// Names are put into a set in canonical form and repeat when the set is smaller than the array:
// precomposed and combining "Café" become one name, and 1 < 2. A single name that is not a string
// makes the answer false, even after a repeated "Casa".
TEST(SpaceIdentity, AmbiguousLegacySpacesRepeatANameInTheLegacyLayout) {
    const struct {
        const char* workspace;
        bool ambiguous;
    } cases[] = {
        {R"({"spaces":["Casa","Casa"],"spaceAppearance":[{},{}]})", true},
        {R"({"spaces":["Caf\u00e9","Cafe\u0301"],"spaceAppearance":[{},{}]})", true},
        {R"({"spaces":["Casa","Trabajo"],"spaceAppearance":[{},{}]})", false},
        {R"({"spaces":["Casa","Casa"],"spaceAppearance":[{"spaceId":"a"},{"spaceId":"b"}]})", false},
        {R"({"spaces":["Casa","Casa",3],"spaceAppearance":[{},{}]})", false},
        {R"({"spaces":"Casa","spaceAppearance":[]})", false},
        {R"({"spaces":["Casa","Casa"]})", false},
    };
    for (const auto& c : cases) {
        Json workspace = parse(c.workspace);
        EXPECT_EQ(hasAmbiguousLegacySpaces(&workspace), c.ambiguous) << c.workspace;
    }
}

// The prefix is case-sensitive and may be the whole id. In the row with "x" the entry that is not
// an object rejects the array before "legacy-a" is looked at.
TEST(SpaceIdentity, LegacySpaceIdsBeginWithLegacyDash) {
    const struct {
        const char* workspace;
        bool legacyIds;
    } cases[] = {
        {R"({"spaceAppearance":[{"spaceId":"s1"},{"spaceId":"legacy-"}]})", true},
        {R"({"spaceAppearance":[{"spaceId":"legacy-Casa-1"}]})", true},
        {R"({"spaceAppearance":[{"spaceId":"Legacy-Casa"}]})", false},
        {R"({"spaceAppearance":[{"spaceId":7}]})", false},
        {R"({"spaceAppearance":[{"spaceId":"legacy-a"},"x"]})", false},
        {R"({"spaceAppearance":[]})", false},
    };
    for (const auto& c : cases) {
        Json workspace = parse(c.workspace);
        EXPECT_EQ(hasLegacySpaceIds(&workspace), c.legacyIds) << c.workspace;
    }
    EXPECT_FALSE(hasLegacySpaceIds(nullptr));
}
