// The ANSI code page: the bytes of pages and requests against the units of
// the account API, under each code page, for good and for ill-formed input.
#include "platform/netapi/AnsiCodePage.h"

#include "tests/support/CodePageScope.h"

#include <gtest/gtest.h>

namespace
{
constexpr EAnsiCodePage kUtf8 = EAnsiCodePage::Utf8;
constexpr EAnsiCodePage k1252 = EAnsiCodePage::Windows1252;

// The mark a byte that is not part of well-formed UTF-8 leaves.
std::u16string Marks(std::initializer_list<unsigned char> bytes)
{
    // A mark is a lone low surrogate that keeps its byte: 0xE9 becomes 0xDCE9. Well-formed text
    // has no such unit, so a mark cannot be mistaken for a character that was read.
    std::u16string marks;
    for (unsigned char byte : bytes)
        marks += static_cast<char16_t>(0xDC00 + byte);
    return marks;
}

struct CReadCase
{
    const char* what;
    EAnsiCodePage codePage;
    std::string bytes;
    std::u16string units;
};

// GoogleTest finds this through the parameter's namespace and prints the case's name in place of
// its raw bytes.
void PrintTo(const CReadCase& c, std::ostream* out)
{
    *out << c.what;
}

class CAnsiToWideTest : public ::testing::TestWithParam<CReadCase>
{
};

TEST_P(CAnsiToWideTest, ReadsTheBytesAsTheCodePageDoes)
{
    CCodePageScope codePage(GetParam().codePage);
    EXPECT_EQ(AnsiToWide(GetParam().bytes), GetParam().units);
}

// Decoding resumes at the byte after a bad one: in C3 C3 A9 the first byte leaves a mark and C3 A9
// still reads as U+00E9. In windows-1252, &#150; becomes U+0096, because byte 0x96 is the en dash
// and U+0096 has no byte, while &#8211; is that dash and stays text. The references left alone
// have a leading zero, hex digits, a surrogate (55296 is 0xD800), a value one past U+10FFFF
// (1114112), no digits or no semicolon.
INSTANTIATE_TEST_SUITE_P(
    AnsiCodePage, CAnsiToWideTest,
    ::testing::Values(
        // Well-formed UTF-8, one to four bytes a character.
        CReadCase{"ascii", kUtf8, "Smith, J.", u"Smith, J."},
        CReadCase{"latin", kUtf8, "J\xC3\xB6rg \xC3\xA9", u"J\u00F6rg \u00E9"},
        CReadCase{"cyrillic", kUtf8, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                  u"\u0418\u0432\u0430\u043D"},
        CReadCase{"cjk", kUtf8, "\xE7\x8E\x8B", u"\u738B"},
        CReadCase{"dash and quotes", kUtf8, "\xE2\x80\x93\xE2\x80\x98\xE2\x80\x99",
                  u"\u2013\u2018\u2019"},
        CReadCase{"beyond the 16-bit plane", kUtf8, "\xF0\x9F\x94\x91", u"\U0001F511"},
        CReadCase{"the last code point", kUtf8, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Noncharacters are well-formed: read as they are (the store refuses
        // the two it cannot keep, IsStorableText).
        CReadCase{"noncharacters", kUtf8, "\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF",
                  u"\uFDD0\uFFFE\U0001FFFF"},
        // Ill-formed: never guessed, every byte a mark.
        CReadCase{"a Latin-1 byte", kUtf8, "caf\xE9", u"caf" + Marks({0xE9})},
        CReadCase{"a lone continuation", kUtf8, "\x80", Marks({0x80})},
        CReadCase{"overlong slash", kUtf8, "\xC0\xAF", Marks({0xC0, 0xAF})},
        CReadCase{"overlong three bytes", kUtf8, "\xE0\x80\xAF", Marks({0xE0, 0x80, 0xAF})},
        CReadCase{"an encoded surrogate", kUtf8, "\xED\xA0\x80", Marks({0xED, 0xA0, 0x80})},
        CReadCase{"beyond U+10FFFF", kUtf8, "\xF4\x90\x80\x80", Marks({0xF4, 0x90, 0x80, 0x80})},
        CReadCase{"cut short at the end", kUtf8, "a\xE2\x82", u"a" + Marks({0xE2, 0x82})},
        CReadCase{"cut short before a quote", kUtf8, "\xE2\x82'", Marks({0xE2, 0x82}) + u"'"},
        CReadCase{"bytes no sequence begins with", kUtf8, "\xF5\xFF\xFE",
                  Marks({0xF5, 0xFF, 0xFE})},
        CReadCase{"a good sequence after a bad lead", kUtf8, "\xC3\xC3\xA9",
                  Marks({0xC3}) + u"\u00E9"},
        // windows-1252, as browsers read it.
        CReadCase{"latin-1 range", k1252, "J\xF6rg \xA0\xFF", u"J\u00F6rg \u00A0\u00FF"},
        CReadCase{"0x80-0x9F", k1252, "\x80\x91\x92\x93\x94\x96\x97\x9F",
                  u"\u20AC\u2018\u2019\u201C\u201D\u2013\u2014\u0178"},
        CReadCase{"the five undefined bytes", k1252, "\x81\x8D\x8F\x90\x9D",
                  u"\u0081\u008D\u008F\u0090\u009D"},
        // A reference for a character without a byte is that character;
        // any other stays text.
        CReadCase{"references a browser sends", k1252, "&#1048;&#29579;&#128273;&#150;",
                  u"\u0418\u738B\U0001F511\u0096"},
        CReadCase{"references of characters with a byte", k1252, "&#65;&#233;&#8211;",
                  u"&#65;&#233;&#8211;"},
        CReadCase{"references a browser never sends", k1252,
                  "&#01048;&#x418;&#55296;&#1114112;&#;&#1048",
                  u"&#01048;&#x418;&#55296;&#1114112;&#;&#1048"}));

struct CWriteCase
{
    const char* what;
    EAnsiCodePage codePage;
    std::u16string units;
    std::string bytes;
};

void PrintTo(const CWriteCase& c, std::ostream* out)
{
    *out << c.what;
}

class CWideToAnsiTest : public ::testing::TestWithParam<CWriteCase>
{
};

TEST_P(CWideToAnsiTest, WritesTheUnitsAsTheCodePageDoes)
{
    CCodePageScope codePage(GetParam().codePage);
    EXPECT_EQ(WideToAnsi(GetParam().units), GetParam().bytes);
    // The second form writes into the caller's string and must replace what was there, not append
    // to it.
    std::string reused = "left over";
    WideToAnsi(GetParam().units, reused);
    EXPECT_EQ(reused, GetParam().bytes);
}

// A surrogate pair is one character: U+1F511 gives four UTF-8 bytes, or the one reference
// &#128273;. A lone surrogate gives U+FFFD, which is EF BF BD in UTF-8 and &#65533; in
// windows-1252. Some byte strings are split in two because a \x escape takes in every hex digit
// that follows, and a letter such as B or a would join it.
INSTANTIATE_TEST_SUITE_P(
    AnsiCodePage, CWideToAnsiTest,
    ::testing::Values(
        CWriteCase{"latin", kUtf8, u"J\u00F6rg", "J\xC3\xB6rg"},
        CWriteCase{"cjk and a pair", kUtf8, u"\u738B\U0001F511", "\xE7\x8E\x8B\xF0\x9F\x94\x91"},
        CWriteCase{"a stored C1 control", kUtf8, u"A\u0096B",
                   "A\xC2\x96"
                   "B"},
        CWriteCase{"a noncharacter", kUtf8, u"\uFFFE", "\xEF\xBF\xBE"},
        CWriteCase{"lone surrogates", kUtf8, std::u16string{0xD800, u'a', 0xDC00},
                   "\xEF\xBF\xBD"
                   "a\xEF\xBF\xBD"},
        CWriteCase{"a pair the wrong way round", kUtf8, std::u16string{0xDC00, 0xD800},
                   "\xEF\xBF\xBD\xEF\xBF\xBD"},
        CWriteCase{"dash, quotes, euro", k1252, u"\u2013\u2018\u2019\u20AC", "\x96\x91\x92\x80"},
        CWriteCase{"the five undefined bytes", k1252, u"\u0081\u008D\u008F\u0090\u009D",
                   "\x81\x8D\x8F\x90\x9D"},
        // No byte: the reference a browser sends for the character.
        CWriteCase{"cyrillic and cjk", k1252, u"\u0418\u738B", "&#1048;&#29579;"},
        CWriteCase{"a pair", k1252, u"\U0001F511", "&#128273;"},
        CWriteCase{"a stored C1 control", k1252, u"A\u0096B", "A&#150;B"},
        CWriteCase{"a lone surrogate", k1252, std::u16string{u'a', 0xD800}, "a&#65533;"}));

// Every character of the 16-bit plane goes through a page and back.
TEST(AnsiCodePage, EveryCharacterComesBackAsItWent)
{
    for (EAnsiCodePage page : {kUtf8, k1252})
    {
        CCodePageScope codePage(page);
        // char32_t lets c pass 0xFFFF and end the loop; a 16-bit counter would wrap to 0. U+0000
        // is left out.
        for (char32_t c = 1; c <= 0xFFFF; ++c)
        {
            // A surrogate alone is written as U+FFFD and cannot come back.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const std::u16string unit(1, static_cast<char16_t>(c));
            // Under windows-1252 a character without a byte makes the trip as a reference: U+0418
            // goes out as &#1048; and is read back. ASSERT stops at the first miss instead of
            // reporting thousands.
            ASSERT_EQ(AnsiToWide(WideToAnsi(unit)), unit) << static_cast<unsigned>(c);
        }
        const std::u16string astral = u"\U00010000\U0001F511\U0010FFFF";
        EXPECT_EQ(AnsiToWide(WideToAnsi(astral)), astral);
    }
}

// The length covers the reference at the start of the text, semicolon included: &#1048;x gives 7,
// without the x. It is 0 for a character that has a byte (&#65;), a named reference, a reference
// further on, and under UTF-8, which writes U+0418 as bytes.
TEST(AnsiCodePage, OnlyWindows1252WritesReferencesThatMarkupMayKeep)
{
    const struct
    {
        EAnsiCodePage codePage;
        const char* text;
        std::size_t length;
    } cases[] = {
        {k1252, "&#1048;x", 7}, {k1252, "&#128273;", 9}, {k1252, "&#65;", 0},
        {k1252, "&amp;", 0},    {k1252, "x&#1048;", 0},  {kUtf8, "&#1048;", 0},
    };
    for (const auto& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        EXPECT_EQ(AnsiCharacterReferenceLength(c.text), c.length) << c.text;
    }
}

// U+FDD0 and U+1FFFE are noncharacters too and are kept; U+FFFE and U+FFFF are the two refused. A
// mark is a lone surrogate, so text read from ill-formed bytes is refused by the same rule.
TEST(AnsiCodePage, TheStoreKeepsEveryCharacterButBrokenPairsAndTwoNoncharacters)
{
    const struct
    {
        std::u16string text;
        bool storable;
    } cases[] = {
        {u"", true},
        {u"\u0418\u738B\U0001F511", true},
        {u"\uFDD0\U0001FFFE", true},
        {u"\uFFFE", false},
        {u"\uFFFF", false},
        {std::u16string{0xD800}, false},
        {std::u16string{u'a', 0xDC00}, false},
        {u"caf" + Marks({0xE9}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStorableText(c.text), c.storable) << c.text.size();
}

// In windows-1252, C9 and E9 are 0x20 apart and fold; D7 and F7 are as far apart but are no
// letters, so a fold by distance alone would be wrong. Under UTF-8 the ASCII letters fold, while
// C3 89 and C3 A9 stay different.
TEST(AnsiCodePage, LettersFoldAsTheCodePageHasThem)
{
    const struct
    {
        EAnsiCodePage codePage;
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {kUtf8, "UserDetail", "userdetail", true},
        {kUtf8, "\xC3\x89", "\xC3\xA9", false}, // bytes of sequences stay
        {k1252, "\xC9mile", "\xE9MILE", true},
        {k1252, "\xD7", "\xF7", false}, // multiplication and division signs
    };
    for (const auto& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        EXPECT_EQ(AnsiEqualNoCase(c.left, c.right), c.equal) << c.left;
    }
}

TEST(AnsiCodePage, TheCharsetNamesTheBytes)
{
    // Holds only while no test leaves another code page behind, which is why the tests here switch
    // it through CCodePageScope.
    EXPECT_STREQ(AnsiCodePageCharset(), "UTF-8"); // the default
    CCodePageScope codePage(k1252);
    EXPECT_STREQ(AnsiCodePageCharset(), "windows-1252");
}
} // namespace
