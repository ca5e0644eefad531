// An account's own change of its password on the machine's accounts, as
// root inside the private mount namespace of private-etc.sh: through the
// real `varnholt serve --system` (the first-logon page of a must-change
// account, then a logon to the machine itself with the new password), and
// the helper's answer to each state of an account and each kind of
// password it is sent.
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/system/HelperClient.h"
#include "platform/system/HelperWire.h"
#include "platform/system/ShadowTools.h"
#include "platform/system/SystemFiles.h"
#include "platform/system/SystemHelper.h"
#include "platform/system/SystemValues.h"
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/system/PrivateEtc.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using varnholt::host::test::BasicAuthorization;
using varnholt::host::test::CReply;
using varnholt::host::test::CServerProcess;
using varnholt::host::test::Request;

const std::string kMenu = "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt";
const std::string kOldPassword = "First-Pass-1";
const std::string kNewPassword = "Chosen-Pass-2";
// deny = 3 in the private faillock.conf.
constexpr int kDeny = 3;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// An account made with the shadow tools as a shell would, with the
// password and then the tool runs that put it into the state under test.
::testing::AssertionResult MakeAccount(const std::string& name, const std::string& password,
                                       const std::vector<std::vector<std::string>>& chage,
                                       bool disabled = false)
{
    if (!RunShadowTool(EShadowTool::UserAdd, {"-m", "--", name}).Succeeded())
        return ::testing::AssertionFailure() << "useradd " << name;
    if (!RunShadowTool(EShadowTool::ChPasswd, {}, name + ":" + password + "\n").Succeeded())
        return ::testing::AssertionFailure() << "chpasswd " << name;
    for (std::vector<std::string> arguments : chage)
    {
        arguments.insert(arguments.end(), {"--", name});
        if (!RunShadowTool(EShadowTool::Chage, arguments).Succeeded())
            return ::testing::AssertionFailure() << "chage " << name;
    }
    if (disabled && !RunShadowTool(EShadowTool::UserMod, {"-e", "1", "--", name}).Succeeded())
        return ::testing::AssertionFailure() << "usermod " << name;
    return ::testing::AssertionSuccess();
}

// The hash and last change of an account's shadow line ("" when none).
std::string ShadowOf(const std::string& name)
{
    CAccountFiles files;
    if (!ReadAccountFiles(files))
        return "";
    for (const CShadowEntry& entry : files.shadow)
    {
        if (entry.name == name)
            return entry.hash + ":" + std::to_string(entry.lastChange.value_or(-1));
    }
    return "";
}

unsigned FailuresOf(const std::string& name)
{
    return ReadFaillockTally(ReadFaillockConfig(), name, std::time(nullptr)).failures;
}

// pamtester: a logon to the machine through the system's own login service.
int LogOnToTheMachine(const std::string& name, const std::string& password)
{
    const std::string command = "printf '%s\\n' '" + password + "' | pamtester login '" + name +
                                "' authenticate acct_mgmt > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CSystemPasswordChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        RestoreAccountsAtStart();
    }
    void TearDown() override
    {
        SetAccountBackend(nullptr);
        // root's own change in the table leaves another password.
        if (PrivateEtcSkipReason() && PrivateEtcSkipReason()->empty())
            RestoreAccountsAtStart();
    }
};

std::string FormBody(const std::string& old, const std::string& fresh)
{
    return "FirstLogon=change&OldPassword=" + old + "&NewPassword=" + fresh +
           "&NewPasswordAgain=" + fresh;
}

TEST_F(CSystemPasswordChangeTest, AMustChangeAccountChangesItOnTheFirstLogonPage)
{
    if (std::system("command -v pamtester > /dev/null") != 0)
        GTEST_SKIP() << "pamtester is not installed";
    const std::string name = "vh-first";
    ASSERT_TRUE(MakeAccount(name, kOldPassword, {{"-d", "0"}}));
    ASSERT_NE(LogOnToTheMachine(name, kOldPassword), 0);
    CServerProcess server({"--system", "--module", VARNHOLT_MODULE});
    ASSERT_TRUE(server.Started()) << server.FirstLine();
    const auto ask = [&](const std::string& method, const std::string& target,
                         const std::string& body, const std::string& password)
    {
        std::vector<std::string> headers = {BasicAuthorization(name, password)};
        if (!body.empty())
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
        return Request(server.Port(), method, target, body, headers);
    };

    const CReply form = ask("GET", kMenu, "", kOldPassword);
    EXPECT_EQ(form.status, 403);
    EXPECT_TRUE(Has(form.body, "name=\"NewPasswordAgain\"")) << form.body;

    // Refusals leave the password as it was; the wrong old one counts
    // towards the lock-out as a wrong logon does.
    const struct
    {
        const char* what;
        std::string old;
        std::string fresh;
        const char* says;
        unsigned failures;
    } refused[] = {
        {"wrong old password", "Wrong-Pass-3", kNewPassword, "The old password is wrong.", 1},
        {"new one too short", kOldPassword, "Short-1", "too short", 0},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.what);
        const std::string before = ShadowOf(name);
        const CReply reply = ask("POST", "/varnholt", FormBody(r.old, r.fresh), kOldPassword);
        EXPECT_EQ(reply.status, 403);
        EXPECT_TRUE(Has(reply.body, r.says)) << reply.body;
        EXPECT_EQ(ShadowOf(name), before);
        // A right password through PAM clears pam_faillock's count again.
        EXPECT_EQ(FailuresOf(name), r.failures);
    }

    const CReply done =
        ask("POST", "/varnholt", FormBody(kOldPassword, kNewPassword), kOldPassword);
    EXPECT_EQ(done.status, 200);
    EXPECT_TRUE(Has(done.body, "has been changed")) << done.body;
    EXPECT_EQ(ask("GET", kMenu, "", kNewPassword).status, 200);
    EXPECT_EQ(ask("GET", kMenu, "", kOldPassword).status, 401);
    // The machine's own login takes the new password, with nothing left
    // to change.
    EXPECT_EQ(LogOnToTheMachine(name, kNewPassword), 0);
}

// The state an account of the table starts in.
enum class EStart
{
    Plain,
    MustChange,
    PastMaximumAge,
    CannotChange,
    Disabled,
    LockedOut, // by wrong old passwords sent to the change itself
    Existing,  // root or a system account, not made
};

::testing::AssertionResult Prepare(EStart start, const std::string& name)
{
    switch (start)
    {
    case EStart::Plain:
    case EStart::LockedOut:
        return MakeAccount(name, kOldPassword, {});
    case EStart::MustChange:
        return MakeAccount(name, kOldPassword, {{"-d", "0"}});
    case EStart::PastMaximumAge:
        return MakeAccount(name, kOldPassword, {{"-d", "1", "-M", "30"}});
    case EStart::CannotChange:
        return MakeAccount(name, kOldPassword, {{"-m", "31", "-M", "30"}});
    case EStart::Disabled:
        return MakeAccount(name, kOldPassword, {}, true);
    case EStart::Existing:
        break;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CSystemPasswordChangeTest, TheHelperAnswersAsTheAccountAndTheMachinesRulesSay)
{
    SetAccountBackend(MakeHelperClientBackend(std::make_shared<CSystemHelper>(CSystemSettings{})));
    const std::string longest(kMaxSystemPasswordBytes, 'p');
    // logon: the answer afterwards to the new password where the change
    // is made, else to the account's own.
    const struct
    {
        const char* what;
        EStart start;
        std::string name;
        std::string old;
        std::string fresh;
        NET_API_STATUS result;
        NET_API_STATUS logon;
    } cases[] = {
        {"must change", EStart::MustChange, "vh-pc-must", kOldPassword, kNewPassword, NERR_Success,
         NERR_Success},
        {"past its maximum age", EStart::PastMaximumAge, "vh-pc-aged", kOldPassword, kNewPassword,
         NERR_Success, NERR_Success},
        {"longest new password", EStart::Plain, "vh-pc-long", kOldPassword, longest, NERR_Success,
         NERR_Success},
        {"root, its own", EStart::Existing, "root", RootPassword(), kNewPassword, NERR_Success,
         NERR_Success},
        {"wrong old one", EStart::Plain, "vh-pc-wrong", "Wrong-Pass-3", kNewPassword,
         ERROR_INVALID_PASSWORD, NERR_Success},
        {"cannot change", EStart::CannotChange, "vh-pc-cant", kOldPassword, kNewPassword,
         ERROR_ACCESS_DENIED, NERR_Success},
        {"disabled", EStart::Disabled, "vh-pc-off", kOldPassword, kNewPassword,
         ERROR_ACCOUNT_DISABLED, ERROR_ACCOUNT_DISABLED},
        {"locked out", EStart::LockedOut, "vh-pc-lock", kOldPassword, kNewPassword,
         ERROR_ACCOUNT_LOCKED_OUT, ERROR_ACCOUNT_LOCKED_OUT},
        {"a system account", EStart::Existing, "daemon", kOldPassword, kNewPassword,
         ERROR_INVALID_PASSWORD, ERROR_LOGON_FAILURE},
        {"old one with a line break", EStart::Plain, "vh-pc-oldnl", kOldPassword + "\n",
         kNewPassword, ERROR_INVALID_PASSWORD, NERR_Success},
        {"empty old one", EStart::Plain, "vh-pc-empty", "", kNewPassword, ERROR_INVALID_PASSWORD,
         NERR_Success},
        {"new one with a line break", EStart::Plain, "vh-pc-newnl", kOldPassword,
         kNewPassword + "\nroot:x", NERR_PasswordTooShort, NERR_Success},
        {"new one longer than PAM takes", EStart::Plain, "vh-pc-over", kOldPassword, longest + "p",
         NERR_BadPassword, NERR_Success},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Prepare(c.start, c.name));
        const std::u16string name = Utf16FromUtf8(c.name);
        const std::u16string fresh = Utf16FromUtf8(c.fresh);
        for (int i = 0; c.start == EStart::LockedOut && i < kDeny; ++i)
        {
            EXPECT_EQ(NetUserChangePassword(nullptr, name.c_str(), u"Wrong-Pass-3", fresh.c_str()),
                      ERROR_INVALID_PASSWORD);
        }
        const std::string before = ShadowOf(c.name);
        EXPECT_EQ(NetUserChangePassword(nullptr, name.c_str(), Utf16FromUtf8(c.old).c_str(),
                                        fresh.c_str()),
                  c.result);
        AccountTokenPtr token;
        if (c.result == NERR_Success)
        {
            EXPECT_EQ(LogonAccount(name, fresh, token), c.logon);
            EXPECT_EQ(LogonAccount(name, Utf16FromUtf8(c.old), token), ERROR_LOGON_FAILURE);
        }
        else
        {
            EXPECT_EQ(ShadowOf(c.name), before);
            EXPECT_EQ(LogonAccount(name, Utf16FromUtf8(kOldPassword), token), c.logon);
        }
    }
}

// A session's socket, closed when it goes.
struct CSessionSocket
{
    int fd;
    ~CSessionSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What a compromised HTTP process might send: the session ends at once and
// nothing changes.
TEST_F(CSystemPasswordChangeTest, AMalformedChangeEndsTheSessionAndChangesNothing)
{
    const std::string name = "vh-pc-frame";
    ASSERT_TRUE(MakeAccount(name, kOldPassword, {{"-d", "0"}}));
    const std::string before = ShadowOf(name);
    const auto start = [&]
    {
        CWireOut out;
        out.U32(static_cast<std::uint32_t>(EHelperOp::ChangePassword)).Text(Utf16FromUtf8(name));
        out.Text(Utf16FromUtf8(kOldPassword));
        return out;
    };
    CWireOut trailing = start();
    trailing.Text(Utf16FromUtf8(kNewPassword)).Text(u"").U32(0);
    CWireOut noAddress = start();
    noAddress.Text(Utf16FromUtf8(kNewPassword)).Text(u"127.0.0.1\nrhost=elsewhere");
    CWireOut missing = start();
    CWireOut beyond = start();
    beyond.U32(1u << 20);
    const struct
    {
        const char* what;
        std::string frame;
    } frames[] = {
        {"bytes after the client's address", trailing.Bytes()},
        {"a client's address that is none", noAddress.Bytes()},
        {"no new password", missing.Bytes()},
        {"a length beyond the frame", beyond.Bytes()},
    };
    CSystemHelper helper{CSystemSettings{}};
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.what);
        const CSessionSocket session{helper.NewSession().fd};
        ASSERT_GE(session.fd, 0);
        ASSERT_TRUE(SendHelperFrame(session.fd, f.frame));
        std::string answer;
        EXPECT_FALSE(ReceiveHelperFrame(session.fd, answer));
    }
    EXPECT_EQ(ShadowOf(name), before);
}

} // namespace
