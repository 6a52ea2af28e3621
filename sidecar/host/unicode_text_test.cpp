// Lengths in user-perceived characters and the other text measures.

#include "host/unicode_text.h"

#include <gtest/gtest.h>

namespace {

// Three emoji held together by two joiners: five code points and 18 bytes, yet one character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
const std::string kFlag = "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8";                                        // regional pair
const std::string kDecomposedE = "e\xCC\x81";                                                        // e + U+0301
const std::string kComposedE = "\xC3\xA9";                                                           // U+00E9

TEST(CharacterCount, CountsGraphemeClusters) {
    // Two flags in a row are four regional indicators, which must pair up as 2 characters. The
    // last literal is split because "b" is a hex digit and would otherwise join the escape before
    // it.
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
        {"a\xF0\x9F\x98\x80" "b", 3},
    };
    // The limit of 100 lies above every expected count, so it never cuts one short.
    for (const Case& c : cases) EXPECT_EQ(characterCountUpTo(c.text, 100), c.characters) << c.text;
}

TEST(CharacterCount, StopsAtTheLimit) {
    EXPECT_EQ(characterCountUpTo(std::string(1000, 'a'), 10), 10u);
    EXPECT_EQ(characterCountUpTo("abc", 0), 0u);
}

TEST(CharacterPrefix, CutsBetweenClusters) {
    EXPECT_EQ(characterPrefix("a" + kFamily + "b", 2), "a" + kFamily);
    // The cut must fall after the combining accent, at byte 3, not between it and its "e".
    EXPECT_EQ(characterPrefix(kDecomposedE + kDecomposedE, 1), kDecomposedE);
    EXPECT_EQ(characterPrefix("abc", 10), "abc");
    EXPECT_EQ(characterPrefix("abc", 0), "");
}

TEST(WhiteSpace, FindsSpacesAndLineBreaks) {
    // The escaped samples are U+0085, U+2028, U+00A0 and U+3000, white space outside ASCII.
    for (const std::string text : {"a b", "a\tb", "a\nb", "a\rb", "\xC2\x85", "\xE2\x80\xA8", "\xC2\xA0", "\xE3\x80\x80"})
        EXPECT_TRUE(containsWhiteSpace(text)) << text;
    // U+200B, the zero width space, lacks the White_Space property despite its name, as does the
    // joiner inside kFamily.
    for (const std::string& text : {std::string(), std::string("sk-abc_DEF-123"), std::string("\xE2\x80\x8B"), kFamily})
        EXPECT_FALSE(containsWhiteSpace(text)) << text;
}

TEST(TrimHorizontalSpace, TrimsTabsAndSpaceSeparatorsOnly) {
    EXPECT_EQ(trimHorizontalSpace(" \t{}\xC2\xA0 "), "{}");
    EXPECT_EQ(trimHorizontalSpace("\xE2\x80\x83x y\xE3\x80\x80"), "x y");
    // A line break at either end is not horizontal space, so it stops the trimming at once.
    EXPECT_EQ(trimHorizontalSpace("\n{}\r"), "\n{}\r");
    EXPECT_EQ(trimHorizontalSpace("   "), "");
}

TEST(DecodeUTF8Lossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(decodeUTF8Lossy("ab" + kComposedE), "ab" + kComposedE);
    EXPECT_EQ(decodeUTF8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(decodeUTF8Lossy("\xC3"), "\xEF\xBF\xBD");
    // The explicit length of 3 keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(decodeUTF8Lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CanonicalForm, ComposesDecomposedText) {
    EXPECT_EQ(canonicalForm(kDecomposedE), kComposedE);
    // Text already composed must come back unchanged.
    EXPECT_EQ(canonicalForm("gpt-4o"), "gpt-4o");
}

}  // namespace
