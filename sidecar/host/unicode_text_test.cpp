// Lengths in user-perceived characters and the other text measures.

#include "host/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <random>
#include <vector>

namespace {

// Three four-byte emoji joined by two three-byte U+200D: 18 bytes and 5 code points, yet one
// character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
// Regional indicators pair from the left, so two of these flags in a row, four indicators, are two
// characters.
const std::string kFlag = "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8";  // regional pair
// Three bytes here and two in kComposedE, for the same character: the two are canonically
// equivalent but not equal byte for byte.
const std::string kDecomposedE = "e\xCC\x81";                  // e + U+0301
const std::string kComposedE = "\xC3\xA9";                     // U+00E9

// The limit of 100 lies above every expected count, so each result is the full count. A carriage
// return with its line feed is one cluster, as is a letter with its combining accent.
TEST(CharacterCount, CountsGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t characters;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {kFamily, 1},
        {kFlag + kFlag, 2},
        {kDecomposedE + "x", 2},
        {"\r\n", 1},
        {"a\xF0\x9F\x98\x80"
         "b",
         3},
    };
    for (const Case& c : cases) EXPECT_EQ(characterCountUpTo(c.text, 100), c.characters) << c.text;
}

// The count is capped at the limit, and a limit of zero gives zero even for text that has
// characters.
TEST(CharacterCount, StopsAtTheLimit) {
    EXPECT_EQ(characterCountUpTo(std::string(1000, 'a'), 10), 10u);
    EXPECT_EQ(characterCountUpTo("abc", 0), 0u);
}

// A cut keeps a cluster whole: two characters of the first text are the letter and all 18 bytes of
// the family, 19 bytes. A count past the end returns the whole text.
TEST(CharacterPrefix, CutsBetweenClusters) {
    EXPECT_EQ(characterPrefix("a" + kFamily + "b", 2), "a" + kFamily);
    EXPECT_EQ(characterPrefix(kDecomposedE + kDecomposedE, 1), kDecomposedE);
    EXPECT_EQ(characterPrefix("abc", 10), "abc");
    EXPECT_EQ(characterPrefix("abc", 0), "");
}

// The cluster boundaries of the whole text, from ICU alone.
std::vector<std::size_t> referenceBoundaries(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened over UTF-8, the text is indexed in bytes, so the boundaries can be used directly as
    // std::string positions.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    ubrk_setUText(breaks, utext, &status);
    std::vector<std::size_t> boundaries;
    // The iterator starts at offset 0 and ubrk_next moves on first, so 0 is not recorded. Entry k
    // - 1 is the byte where the k-th cluster ends: "a\r\n" gives 1 and 3, and empty text gives no
    // entries.
    for (int32_t at = ubrk_next(breaks); at != UBRK_DONE; at = ubrk_next(breaks)) boundaries.push_back(at);
    ubrk_close(breaks);
    utext_close(utext);
    return boundaries;
}

// ASCII next to what extends, joins or pairs with its neighbours: the measures
// agree with a segmentation of the whole text by ICU.
TEST(CharacterCount, AgreesWithICUOnMixedText) {
    const std::vector<std::string> pieces = {"a",
                                             "\r",
                                             "\n",
                                             "\t",
                                             " ",
                                             "1",
                                             "#",
                                             "\xCC\x81" /* combining acute */,
                                             "\xE2\x80\x8D" /* ZWJ */,
                                             "\xEF\xB8\x8F" /* VS16 */,
                                             "\xE2\x83\xA3" /* keycap */,
                                             "\xF0\x9F\x91\xA8",
                                             "\xF0\x9F\x87\xAA",
                                             "\xD8\x80" /* prepend */,
                                             "\xE0\xA4\x95" /* devanagari ka */,
                                             "\xE0\xA5\x8D" /* virama */,
                                             "\xE0\xA4\x83" /* spacing mark */,
                                             "\xE1\x84\x80" /* hangul L */,
                                             "\xE1\x85\xA1" /* hangul V */,
                                             "\xFF" /* invalid */};
    // The fixed seed yields the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // From 0 to 23 pieces, so empty text is covered too.
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        const std::vector<std::size_t> boundaries = referenceBoundaries(text);
        // Runs from zero to one past the number of clusters, which covers the empty prefix, each
        // cut inside the text, the exact count and a limit that is never reached.
        for (std::size_t limit = 0; limit <= boundaries.size() + 1; ++limit) {
            const std::size_t clusters = std::min(limit, boundaries.size());
            ASSERT_EQ(characterCountUpTo(text, limit), clusters) << testing::PrintToString(text) << " limit " << limit;
            // Zero clusters have no boundary to look up, so the prefix then ends at byte 0.
            const std::size_t end = clusters == 0 ? 0 : boundaries[clusters - 1];
            ASSERT_EQ(characterPrefix(text, limit), text.substr(0, end))
                << testing::PrintToString(text) << " " << limit;
        }
    }
}

TEST(WhiteSpace, FindsSpacesAndLineBreaks) {
    for (const std::string text :
         {"a b", "a\tb", "a\nb", "a\rb", "\xC2\x85", "\xE2\x80\xA8", "\xC2\xA0", "\xE3\x80\x80"})
        EXPECT_TRUE(containsWhiteSpace(text)) << text;
    // U+200B, the zero width space, lacks the White_Space property despite its name, and so does
    // the joiner inside the family.
    for (const std::string& text : {std::string(), std::string("sk-abc_DEF-123"), std::string("\xE2\x80\x8B"), kFamily})
        EXPECT_FALSE(containsWhiteSpace(text)) << text;
}

// A line break at an end stops the trimming there, and spaces between other characters stay. Mixed
// runs of ASCII and multi-byte spaces are removed together, and text made only of spaces becomes
// empty.
TEST(TrimHorizontalSpace, TrimsTabsAndSpaceSeparatorsOnly) {
    EXPECT_EQ(trimHorizontalSpace(" \t{}\xC2\xA0 "), "{}");
    EXPECT_EQ(trimHorizontalSpace("\xE2\x80\x83x y\xE3\x80\x80"), "x y");
    EXPECT_EQ(trimHorizontalSpace("\n{}\r"), "\n{}\r");
    EXPECT_EQ(trimHorizontalSpace("   "), "");
    EXPECT_EQ(trimHorizontalSpace(" {\"a\":1}\t"), "{\"a\":1}");
    EXPECT_EQ(trimHorizontalSpace("\t \xC2\xA0 x\xE2\x80\x83 \t"), "x");
    EXPECT_EQ(trimHorizontalSpace(" \xC2\xA0\t"), "");
}

TEST(DecodeUTF8Lossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(decodeUTF8Lossy("ab" + kComposedE), "ab" + kComposedE);
    EXPECT_EQ(decodeUTF8Lossy("a\xFF"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A lead byte with nothing after it counts as one invalid sequence and gives one U+FFFD.
    EXPECT_EQ(decodeUTF8Lossy("\xC3"), "\xEF\xBF\xBD");
    // The explicit length carries the zero byte into the string. It is valid UTF-8 and must come
    // through unchanged.
    EXPECT_EQ(decodeUTF8Lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// Plain ASCII is already in NFC, so the second text comes back as it was.
TEST(CanonicalForm, ComposesDecomposedText) {
    EXPECT_EQ(canonicalForm(kDecomposedE), kComposedE);
    EXPECT_EQ(canonicalForm("gpt-4o"), "gpt-4o");
}

}  // namespace
