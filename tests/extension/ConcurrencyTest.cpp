// Many requests at once: the shared parameter lists and extension path.
#include "admin/AdminExtension.h"
#include "tests/support/FakeRequest.h"
#include "tests/support/ProbeServer.h"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Its own command table, so that no other test has filled the caches.
class FreshServer : public ProbeServer
{
public:
    // The table is a static of this function, so every FreshServer object in the process shares it
    // along with the lists it has cached. A second test using this class would find the list
    // already parsed.
    CommandTable& GetCommandTable() override
    {
        using sv = std::string_view;
        static constexpr std::array rows = {
            MakeCommand<&FreshServer::Record<3, sv, sv, sv, sv, sv, sv, sv, sv, sv, sv>>(
                "UserDetailOption",
                "Buffer Selection Username= Fullname= Description= MustChangePass=off "
                "CannotChangePass=off NeverExpires=off Disabled=off LockedOut=off"),
        };
        // C++ initialises a function-local static once even when several threads arrive together,
        // so the racing requests all meet the same table.
        static CommandTable table(rows);
        return table;
    }
};

TEST(Concurrency, FirstRequestsAtOnceParseTheListOnceAndKeepTheirOwnValues)
{
    // Sixteen threads of 50 requests each make 800 calls. The barrier lets no thread send its
    // first request before all sixteen are ready, so the first parse of the list is contested.
    constexpr int kThreads = 16;
    FreshServer server;
    std::barrier start(kThreads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                const std::string user = "user" + std::to_string(t);
                start.arrive_and_wait();
                for (int i = 0; i < 50; ++i)
                {
                    // Odd threads send Disabled=on and even ones leave it out, so a value leaking
                    // from one request into another shows up as a wrong flag for that user.
                    FakeRequest request(
                        "GET",
                        "MfcISAPICommand=UserDetailOption&Buffer=b&Selection=save&Username=" +
                            user + (t % 2 ? "&Disabled=on" : ""));
                    if (server.HandleRequest(request.Block()) != HSE_STATUS_SUCCESS)
                        ++wrong;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.GetCommandTable().StoredLists(), 1u);
    // Calls is read only after the joins, when no handler can still be adding to it.
    ASSERT_EQ(server.Calls.size(), std::size_t{kThreads * 50});
    std::map<std::string, int> perUser;
    for (const ProbeServer::Call& call : server.Calls)
    {
        // Dropping the four letters of "user" gives back the thread number: "user13" yields 13,
        // which is odd, so value 8, Disabled, must be "on".
        const int t = std::stoi(call.Values[2].substr(4));
        EXPECT_EQ(call.Values[8], t % 2 ? "on" : "off");
        ++perUser[call.Values[2]];
    }
    EXPECT_EQ(perUser.size(), std::size_t{kThreads});
    for (const auto& [user, count] : perUser)
        EXPECT_EQ(count, 50) << user;
}

// Reads the extension path back through a page: the text between "this.open('" and the query that
// follows it in the script.
std::string PathShownByDialog(CAdminExtension& extension)
{
    FakeRequest request("GET",
                        "MfcISAPICommand=MakeDialog&Title=t&Text=x&Selection=&Destination=Next");
    extension.HandleRequest(request.Block());
    const std::string body = request.Body();
    const std::string open = "\tthis.open('";
    const std::size_t from = body.find(open) + open.size();
    return body.substr(from, body.find("?MfcISAPICommand=Next", from) - from);
}

TEST(Concurrency, TheExtensionPathIsNeverSeenHalfReplaced)
{
    CAdminExtension extension;
    // The paths differ in both letter and length, 3001 against 5001 characters, so a mixture of
    // the two equals neither.
    const std::string pathA = "/" + std::string(3000, 'a');
    const std::string pathB = "/" + std::string(5000, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (const std::string* path : {&pathA, &pathB})
    {
        writers.emplace_back(
            [&, path]
            {
                while (!stop)
                {
                    FakeRequest request("GET", "MfcISAPICommand=Display&DllName=" + *path);
                    extension.HandleRequest(request.Block());
                }
            });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
    {
        readers.emplace_back(
            [&]
            {
                for (int i = 0; i < 300; ++i)
                {
                    const std::string seen = PathShownByDialog(extension);
                    // An empty path is legitimate, since a reader may get in before the first
                    // Display request has stored one.
                    if (!seen.empty() && seen != pathA && seen != pathB)
                        ++torn;
                }
            });
    }
    for (std::thread& reader : readers)
        reader.join();
    // The writers are stopped only after the readers finish, so the path keeps being replaced
    // during all 1200 reads.
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(torn.load(), 0);
}
} // namespace
