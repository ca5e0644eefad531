// The settings both hosts share, given to each under its own name: the
// command line of `varnholt serve` and the directives of mod_varnholt in
// Debian's apache2 accept the same values and refuse the same ones with the
// same words.
#include "host/SettingTable.h"
#include "serve/CommandLine.h"
#include "tests/apache/ApacheServer.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace varnholt::host
{

void PrintTo(const CSharedSetting& row, std::ostream* out)
{
    *out << row.directive;
}

} // namespace varnholt::host

namespace varnholt::apache::test
{
namespace
{

using host::CSharedSetting;
using host::EHostNames;
using host::EStoreSetting;

struct CValues
{
    // Another setting this one goes with, and its value; null for none.
    const CSharedSetting* needs;
    const char* needsValue;
    const char* good;
    std::vector<const char*> bad;
};

// A good value and the bad ones of every shared setting; a setting added to
// the table without its values here fails. Apache itself refuses an empty
// value of any directive ("takes one argument"), before the module sees it,
// so a path, which only an empty one is wrong for, has no bad value that
// both hosts refuse alike.
const std::map<EStoreSetting, CValues> kValues = {
    {EStoreSetting::Path, {nullptr, nullptr, "accounts.db", {}}},
    {EStoreSetting::MinPasswordLength, {nullptr, nullptr, "12", {"0", "15", "x", "-1"}}},
    {EStoreSetting::LockoutThreshold, {nullptr, nullptr, "0", {"1001", "-1", "3 "}}},
    {EStoreSetting::LockoutMinutes, {nullptr, nullptr, "1440", {"0", "1441"}}},
    {EStoreSetting::SambaServer, {nullptr, nullptr, "127.0.0.1", {"//dc/share", "dc example"}}},
    {EStoreSetting::SambaWorkgroup,
     {host::FindSharedSetting(EStoreSetting::SambaServer),
      "127.0.0.1",
      "EXAMPLE",
      {"A-NAME-OF-16-CHR", "EX AMPLE"}}},
    {EStoreSetting::CodePage, {nullptr, nullptr, "windows-1252", {"iso-8859-1", "utf8", "1252"}}},
    {EStoreSetting::AuditLog, {nullptr, nullptr, "audit.log", {}}},
    {EStoreSetting::AuditSyslog,
     {nullptr, nullptr, "/run/systemd/journal/dev-log", {"dev/log", "syslog off"}}},
    {EStoreSetting::PageCacheBytes, {nullptr, nullptr, "0", {"-1", "1099511627777", "32M"}}},
};

std::vector<std::string> ServeArgs(const CSharedSetting& row, const CValues& values,
                                   const std::string& value)
{
    std::vector<std::string> args = {"serve"};
    if (values.needs)
        args.insert(args.end(), {values.needs->flag, values.needsValue});
    args.insert(args.end(), {row.flag, value});
    return args;
}

// The directives at the end of the example configuration, each value quoted.
std::string ApacheLines(const CSharedSetting& row, const CValues& values, const std::string& value)
{
    std::string lines;
    if (values.needs)
        lines += std::string(values.needs->directive) + " \"" + values.needsValue + "\"\n";
    return lines + row.directive + " \"" + value + "\"\n";
}

CConfigCheck Check(const std::string& lines)
{
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    options.extraConfig = lines;
    return CheckConfiguration(options);
}

class CSharedSettingTest : public ::testing::TestWithParam<CSharedSetting>
{
protected:
    const CValues& Values() const
    {
        const auto found = kValues.find(GetParam().setting);
        if (found == kValues.end())
            ADD_FAILURE() << "no values to try for " << GetParam().directive;
        return found == kValues.end() ? kNone : found->second;
    }

private:
    const CValues kNone{nullptr, nullptr, "", {}};
};

TEST_P(CSharedSettingTest, BothHostsTakeAGoodValue)
{
    const CSharedSetting& row = GetParam();
    const CValues& values = Values();
    const auto parsed = host::ParseCommandLine(ServeArgs(row, values, values.good));
    const auto* refused = std::get_if<host::CCommandLineError>(&parsed);
    EXPECT_EQ(refused, nullptr) << refused->message;
    const CConfigCheck apache = Check(ApacheLines(row, values, values.good));
    EXPECT_TRUE(apache.syntaxOk) << apache.output;
}

// Apache writes the directive's answer on a line of its own, after the line
// that names the place in the configuration.
TEST_P(CSharedSettingTest, BothHostsRefuseABadValueInTheSameWords)
{
    const CSharedSetting& row = GetParam();
    const CValues& values = Values();
    for (const std::string bad : values.bad)
    {
        SCOPED_TRACE("\"" + bad + "\"");
        const auto parsed = host::ParseCommandLine(ServeArgs(row, values, bad));
        const auto* refused = std::get_if<host::CCommandLineError>(&parsed);
        ASSERT_NE(refused, nullptr);
        ASSERT_TRUE(refused->message.starts_with(std::string(row.flag) + " ")) << refused->message;
        const std::string inApachesNames =
            row.directive + refused->message.substr(std::string(row.flag).size());
        const CConfigCheck apache = Check(ApacheLines(row, values, bad));
        EXPECT_FALSE(apache.syntaxOk);
        EXPECT_NE(apache.output.find(":\n" + inApachesNames + "\n"), std::string::npos)
            << "wanted: " << inApachesNames << "\napache2 -t said:\n"
            << apache.output;
    }
}

INSTANTIATE_TEST_SUITE_P(SettingTable, CSharedSettingTest,
                         ::testing::ValuesIn(host::SharedSettings()),
                         [](const ::testing::TestParamInfo<CSharedSetting>& info)
                         { return std::string(info.param.directive); });

// The settings together: a domain beside the embedded database's settings
// stops either host with the same words, each in its own names.
TEST(SharedSettings, ADomainBesideTheDatabaseIsRefusedInTheSameWords)
{
    const auto parsed =
        host::ParseCommandLine({"serve", "--samba", "127.0.0.1", "--store", "x.db"});
    const auto* refused = std::get_if<host::CCommandLineError>(&parsed);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message, host::MixedStoreProblem(EHostNames::CommandLine));

    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    options.extraConfig = "VarnholtSamba 127.0.0.1";
    const CApacheServer server(options);
    EXPECT_FALSE(server.Started());
    const std::string inApachesNames =
        "VarnholtSamba serves the domain's own accounts under its own policy: VarnholtStore, "
        "VarnholtMinPasswordLength, VarnholtLockoutThreshold and VarnholtLockoutMinutes are for "
        "the embedded database";
    EXPECT_NE(server.Problem().find(inApachesNames), std::string::npos) << server.Problem();
    EXPECT_EQ(host::MixedStoreProblem(EHostNames::Apache), inApachesNames);
}

} // namespace
} // namespace varnholt::apache::test
