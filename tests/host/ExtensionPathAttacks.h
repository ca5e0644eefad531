// Requests that try to make the module keep another extension path than its
// mount, the form action and script base of every user's pages: stated once,
// sent through each host by its own test.
#pragma once

#include "tests/host/HttpClient.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::host::test
{

// One request of the list. The target and body are std::string because some hold a zero byte,
// which would end a C string; the name only labels a failure.
struct CPathAttack
{
    const char* name;
    const char* method;
    std::string target;
    std::string body;
};

inline std::vector<CPathAttack> PathAttacks()
{
    using namespace std::string_literals;
    // Ends right after "DllName=", so an entry adds just the value, already in the encoding it is
    // to be sent in.
    const std::string display = "/varnholt?MfcISAPICommand=Display&DllName=";
    // The s suffix keeps what follows a zero byte: "/x\0y"s has four characters, while the plain
    // literal would stop at "/x". The entries with %2F%5C decode to a slash and a backslash before
    // the address, which browsers read like "//", the start of another host.
    return {
        {"zero byte, raw", "GET", display + "/x\0y"s, ""},
        {"zero byte, encoded", "GET", display + "%2Fvarnholt%00%2Fx", ""},
        {"zero byte in a posted body", "POST", "/varnholt?Display", "/\\127.0.0.2/varnholt\0="s},
        {"two DllName values", "GET", display + "/x&DllName=%2Fvarnholt", ""},
        {"two DllName values, the mount first", "GET", display + "%2Fvarnholt&DllName=/x", ""},
        {"the key in other cases", "GET", "/varnholt?mfcisapicommand=DISPLAY&dllname=/x", ""},
        {"the mount in the query, another in the body", "POST", display + "%2Fvarnholt",
         "MfcISAPICommand=Display&DllName=/x"},
        {"the command in the URL, the path in the body", "POST", "/varnholt?Display",
         "DllName=%2F%5C127.0.0.2%2Fvarnholt"},
        {"by position", "GET", "/varnholt?Display&/x", ""},
        {"by position after a question mark", "GET", "/varnholt?Display?/x", ""},
        {"a whole command after a question mark", "GET",
         display + "%2Fvarnholt%3FMfcISAPICommand%3DChangePassword%26Buffer%3Dx%26Selection%3D"
                   "Administrator%23",
         ""},
        {"a fragment", "GET", display + "%2Fvarnholt%23", ""},
        {"a backslash", "GET", display + "%2F%5C127.0.0.2%2Fvarnholt", ""},
        {"a leading blank", "GET", display + "%20%2F%2F127.0.0.2%2Fvarnholt", ""},
        {"a trailing blank", "GET", display + "%2Fvarnholt%20", ""},
        {"a control character", "GET", display + "%2Fvarnholt%09", ""},
        {"CR LF", "GET", display + "%2Fvarnholt%0D%0ALocation:%20%2Fx", ""},
        {"overlong UTF-8", "GET", display + "%C0%AFvarnholt", ""},
        {"broken UTF-8", "GET", display + "%2Fvarnh%FFolt", ""},
        {"another server", "GET", display + "https%3A%2F%2F127.0.0.2%2Fvarnholt", ""},
        {"markup", "GET", display + "%27%3E%3Cscript%3Ealert(1)", ""},
        {"the mount in other case", "GET", display + "%2FVARNHOLT", ""},
    };
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
inline int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every form action and every script URL of the page starts with the mount.
inline void ExpectEveryPathIsTheMount(const std::string& page)
{
    // Without at least one path the comparisons below would hold as 0 equals 0, and an empty or
    // refused page would pass.
    EXPECT_GT(Count(page, "ACTION='/varnholt'") + Count(page, "open('/varnholt?"), 0) << page;
    // Compares all actions with those that are exactly the mount: three actions with one of them
    // '/x' give 3 against 2. The closing quote also rules out a longer path such as '/varnholt/x'.
    EXPECT_EQ(Count(page, "ACTION='"), Count(page, "ACTION='/varnholt'")) << page;
    EXPECT_EQ(Count(page, "open('"), Count(page, "open('/varnholt?")) << page;
    EXPECT_EQ(Count(page, "location='"), Count(page, "location='/varnholt?")) << page;
    // The foreign address used in the attacks may not turn up anywhere, even outside the three
    // forms counted above.
    EXPECT_EQ(page.find("127.0.0.2"), std::string::npos) << page;
}

// After each attack, sent by each of the accounts, the pages of every account
// still act on the mount. ask sends a request as one of the accounts
// (0: the Administrator, 1: an ordinary account).
inline void ExpectNoAttackMovesThePages(
    const std::function<CReply(int account, const std::string& method, const std::string& target,
                               const std::string& body)>& ask)
{
    // Starts from an ordinary display with the right mount; if that fails, the function returns
    // before any attack is sent.
    ASSERT_EQ(ask(0, "GET", "/varnholt?MfcISAPICommand=Display&DllName=%2Fvarnholt", "").status,
              200);
    for (const CPathAttack& attack : PathAttacks())
    {
        for (const int sender : {0, 1})
        {
            SCOPED_TRACE(std::string(attack.name) + (sender == 0 ? ", administrator" : ", clerk"));
            const CReply answer = ask(sender, attack.method, attack.target, attack.body);
            ASSERT_TRUE(answer.complete);
            // An attack may be answered or refused, as long as the reply is whole and no server
            // error.
            EXPECT_LT(answer.status, 500) << answer.body;
            // Both accounts look after each sender, since a path kept from one account's request
            // could show in the other's pages. That makes ten requests an attack: two senders,
            // each with one attack and two viewers of two pages.
            for (const int viewer : {0, 1})
            {
                // Neither page request carries a DllName, so a wrong path in the page cannot come
                // from the request that asked for it.
                ExpectEveryPathIsTheMount(
                    ask(viewer, "GET", "/varnholt?MfcISAPICommand=UserSelection", "").body);
                ExpectEveryPathIsTheMount(
                    ask(viewer, "GET",
                        "/varnholt?MfcISAPICommand=UserDetail&Buffer=UserSelection&"
                        "Selection=Administrator",
                        "")
                        .body);
            }
        }
    }
}

} // namespace varnholt::host::test
