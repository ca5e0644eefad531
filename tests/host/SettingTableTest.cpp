// The table of the settings both hosts share, against what the operator
// reads about them: the README's directive table and the commented defaults
// of the example configuration must say what the table says.
#include "host/SettingTable.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace varnholt::host
{

// A row reads in a test's output by its directive.
void PrintTo(const CSharedSetting& row, std::ostream* out)
{
    *out << row.directive;
}

namespace
{

std::string ReadSourceFile(const std::string& path)
{
    std::ifstream file(std::string(VARNHOLT_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first line of text that starts with start; "" when none does.
std::string LineStartingWith(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.starts_with(start))
            return line;
    }
    return "";
}

// The last cell of a Markdown table row, "| a | b | c |": "c".
std::string LastCell(std::string row)
{
    while (!row.empty() && (row.back() == ' ' || row.back() == '|'))
        row.pop_back();
    return row.substr(row.rfind("| ") + 2);
}

class CSharedSettingTest : public ::testing::TestWithParam<CSharedSetting>
{
};

// The README's table of Apache's directives names each one with its
// argument, and its default as the table has it.
TEST_P(CSharedSettingTest, TheReadmeListsItWithItsDefault)
{
    const CSharedSetting& row = GetParam();
    const std::string readme = ReadSourceFile("README.md");
    ASSERT_FALSE(readme.empty());
    const std::string line =
        LineStartingWith(readme, std::string("| `") + row.directive + " " + row.argument + "` | ");
    ASSERT_FALSE(line.empty()) << "the README has no row for " << row.directive;
    EXPECT_EQ(LastCell(line), DefaultText(row, EHostNames::Apache)) << line;
}

// Where the example configuration shows a setting commented out with a
// value, the value is the default it stands for.
TEST(SettingTable, TheExampleShowsTheDefaults)
{
    const std::string example = ReadSourceFile("apache/varnholt.conf");
    ASSERT_FALSE(example.empty());
    for (const CSharedSetting& row : SharedSettings())
    {
        const auto value = DefaultValue(row, EHostNames::Apache);
        if (!value)
            continue;
        SCOPED_TRACE(row.directive);
        const std::string commented = std::string("    #") + row.directive + " ";
        const std::string line = LineStartingWith(example, commented);
        ASSERT_FALSE(line.empty()) << "the example does not show it";
        EXPECT_EQ(line.substr(commented.size()), *value);
    }
}

// Every help text reads whole: no placeholder is left unfilled.
TEST_P(CSharedSettingTest, ItsHelpTextsAreFilledIn)
{
    EXPECT_EQ(DirectiveHelpText(GetParam()).find('{'), std::string::npos)
        << DirectiveHelpText(GetParam());
    EXPECT_EQ(UsageLines().find('{'), std::string::npos) << UsageLines();
}

INSTANTIATE_TEST_SUITE_P(SettingTable, CSharedSettingTest, ::testing::ValuesIn(SharedSettings()),
                         [](const ::testing::TestParamInfo<CSharedSetting>& info)
                         { return std::string(info.param.directive); });

// The defaults in the help texts are those a new database takes.
TEST(SettingTable, TheHelpShowsThePolicysDefaults)
{
    const struct
    {
        EStoreSetting setting;
        const char* help;
    } cases[] = {
        {EStoreSetting::MinPasswordLength,
         "the shortest password a new embedded database accepts, 1 to 14 (8)"},
        {EStoreSetting::LockoutMinutes,
         "how many minutes a lock-out lasts in a new embedded database (30)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectiveHelpText(*FindSharedSetting(c.setting)), c.help);
    EXPECT_EQ(FindSharedSetting(EStoreSetting::SambaRealm), nullptr);
}

} // namespace
} // namespace varnholt::host
