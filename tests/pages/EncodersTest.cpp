#include "pages/Encoders.h"

#include "pages/CellText.h"
#include "tests/support/CodePageScope.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
struct EncoderCase
{
    std::string Input;
    std::string Expected;
};

TEST(UrlEncodeValue, Examples)
{
    const EncoderCase cases[] = {
        {"", ""},
        {"Change Password", "Change+Password"},
        {"Please enter the new password:", "Please+enter+the+new+password%3a"},
        {"<BR>Access is denied.<BR><BR>", "%3cBR%3eAccess+is+denied.%3cBR%3e%3cBR%3e"},
        {"UserDetail", "UserDetail"},
        {"BACK", "BACK"},
        {"+/~%'\t", "%2b%2f%7e%25%27%09"},
        {"*-.@_", "*-.@_"},
        {std::string("\x00\x01\x0f\x80\xff", 5), "%00%01%0f%80%ff"},
        {"a&b=c\"", "a%26b%3dc%22"},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(UrlEncodeValue(c.Input), c.Expected) << c.Input;
}

TEST(UrlEncodeValue, EveryByteIsKeptOrEscapedInThreeCharacters)
{
    for (int byte = 0; byte < 256; ++byte)
    {
        const std::string encoded = UrlEncodeValue(std::string(1, static_cast<char>(byte)));
        ASSERT_TRUE(encoded.size() == 1 || encoded.size() == 3) << byte;
        for (char c : encoded)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                        std::string_view("*-.@_%+").find(c) != std::string_view::npos)
                << byte;
    }
}

TEST(HtmlEscape, Examples)
{
    const EncoderCase cases[] = {
        {"", ""},
        {"say \"hi\"", "say &QUOT;hi&QUOT;"},
        {"a&b<c>d'e", "a&amp;b&lt;c&gt;d&#39;e"},
        {"&amp;", "&amp;amp;"},
        {"\xe9\x80\x01", "\xe9\x80\x01"},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(HtmlEscape(c.Input), c.Expected) << c.Input;
}

// Multibyte characters pass whole: no byte of a UTF-8 sequence is one the
// encoders replace, and a sequence cut short never takes the quote after it
// along. Under windows-1252 the references the code page writes for
// characters it cannot carry stay references, and nothing else does.
TEST(Encoders, CharactersBeyondAsciiUnderEachCodePage)
{
    const struct
    {
        EAnsiCodePage codePage;
        std::string input;
        std::string html;
        std::string script;
        std::string url;
    } cases[] = {
        {EAnsiCodePage::Utf8, "\xD0\x98'\xE7\x8E\x8B\"", "\xD0\x98&#39;\xE7\x8E\x8B&QUOT;",
         "\xD0\x98\\'\xE7\x8E\x8B\\\"", "%d0%98%27%e7%8e%8b%22"},
        {EAnsiCodePage::Utf8, "\xE2\x82'<", "\xE2\x82&#39;&lt;", "\xE2\x82\\'<", "%e2%82%27%3c"},
        {EAnsiCodePage::Utf8,
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029", "a%e2%80%a8b%e2%80%a9"},
        {EAnsiCodePage::Utf8, "&#1048;", "&amp;#1048;", "&#1048;", "%26%231048%3b"},
        {EAnsiCodePage::Windows1252, "&#1048;&#150;'", "&#1048;&#150;&#39;", "&#1048;&#150;\\'",
         "%26%231048%3b%26%23150%3b%27"},
        // References of characters with a byte, or not as the code page
        // writes them, are text.
        {EAnsiCodePage::Windows1252, "&#65;&#1048&#x418;", "&amp;#65;&amp;#1048&amp;#x418;",
         "&#65;&#1048&#x418;", "%26%2365%3b%26%231048%26%23x418%3b"},
        {EAnsiCodePage::Windows1252, "\xE2\x80\xA8\x96", "\xE2\x80\xA8\x96", "\xE2\x80\xA8\x96",
         "%e2%80%a8%96"},
    };
    for (const auto& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        EXPECT_EQ(HtmlEscape(c.input), c.html) << c.input;
        EXPECT_EQ(ScriptEscape(c.input), c.script) << c.input;
        EXPECT_EQ(UrlEncodeValue(c.input), c.url) << c.input;
    }
}

TEST(HtmlEscapeMessage, OnlyCapitalBreaksStayMarkup)
{
    const EncoderCase cases[] = {
        {"", ""},
        {"<BR>The password for '" + std::string("a<b") + "' has been changed.<BR><BR>",
         "<BR>The password for &#39;a&lt;b&#39; has been changed.<BR><BR>"},
        {"<br>x<Br>", "&lt;br&gt;x&lt;Br&gt;"},
        {"<BR <BR>>", "&lt;BR <BR>&gt;"},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(HtmlEscapeMessage(c.Input), c.Expected) << c.Input;
}

TEST(ScriptEscape, Examples)
{
    const EncoderCase cases[] = {
        {"", ""},
        {"it's \"x\"", "it\\'s \\\"x\\\""},
        {"a\\b\r\n", "a\\\\b\\r\\n"},
        {"</SCRIPT>", "<\\/SCRIPT>"},
        {"a/b </ /", "a/b <\\/ /"},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(ScriptEscape(c.Input), c.Expected) << c.Input;
}

// Reads a script string literal body back the way a script engine would.
std::string ReadScriptString(const std::string& literal)
{
    std::string value;
    for (std::size_t i = 0; i < literal.size(); ++i)
    {
        if (literal[i] != '\\')
        {
            value += literal[i];
            continue;
        }
        const char next = literal[++i];
        value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return value;
}

TEST(ScriptEscape, ReadsBackAsTheInputBetweenEitherQuote)
{
    const std::string input = "both ' and \" with \\ and\r\na break </SCRIPT>";
    const std::string escaped = ScriptEscape(input);
    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        // No quote and no line break stands unescaped.
        if (escaped[i] == '\'' || escaped[i] == '"')
        {
            EXPECT_EQ(escaped[i - 1], '\\');
        }
        EXPECT_NE(escaped[i], '\n');
        EXPECT_NE(escaped[i], '\r');
    }
    EXPECT_EQ(escaped.find("</"), std::string::npos);
    EXPECT_EQ(ReadScriptString(escaped), input);
}
// The cells of the lists go from the store's 16-bit units into the page in
// one pass: the bytes are those of the conversion and the escape one after
// the other, under each code page, for markup, characters of every length,
// surrogate pairs, lone surrogates (where a run of characters beyond ASCII
// ends) and text after text already in the row.
TEST(AppendCellStoreText, AsTheConversionThenTheEscape)
{
    const struct
    {
        EAnsiCodePage codePage;
        std::u16string text;
        std::string utf8Expected; // under UTF-8; empty: not checked by value
    } cases[] = {
        {EAnsiCodePage::Utf8, u"Account <7> of \"A&B\" 'x'",
         "Account &lt;7&gt; of &QUOT;A&amp;B&QUOT; &#39;x&#39;"},
        {EAnsiCodePage::Utf8, u"Zo\u00EB \u0418\u738B\u20AC<",
         "Zo\xC3\xAB \xD0\x98\xE7\x8E\x8B\xE2\x82\xAC&lt;"},
        {EAnsiCodePage::Utf8, u"\U0001F600'\U0001F600", "\xF0\x9F\x98\x80&#39;\xF0\x9F\x98\x80"},
        {EAnsiCodePage::Utf8, std::u16string(u"a\xD800") + u"b\xDC00\xD83D",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {EAnsiCodePage::Utf8, u"\u2028&#1048;", "\xE2\x80\xA8&amp;#1048;"},
        {EAnsiCodePage::Utf8, u"", "<TABLE><TR><TH></TH></TR></TABLE>"},
        {EAnsiCodePage::Windows1252, u"\u0418&#1048;\u20AC<'\u00EB", ""},
        {EAnsiCodePage::Windows1252, u"&#65;\U0001F600\xD800>", ""},
        {EAnsiCodePage::Windows1252, u"", ""},
    };
    for (const auto& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        const std::string converted = WideToAnsi(c.text);
        const std::string before = "<TD>";
        std::string expected = before;
        AppendCellText(expected, converted);
        std::string row = before;
        std::string scratch = "left from before";
        AppendCellStoreText(row, c.text.c_str(), scratch);
        EXPECT_EQ(row, expected) << converted;
        if (!c.utf8Expected.empty())
        {
            EXPECT_EQ(row, before + c.utf8Expected) << converted;
        }
    }
    std::string row = "x";
    std::string scratch;
    AppendCellStoreText(row, nullptr, scratch);
    EXPECT_EQ(row, "x<TABLE><TR><TH></TH></TR></TABLE>");
}
} // namespace
