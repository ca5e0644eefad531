// The log files the hosts open, often as root at the start, in a folder the
// service's own account may own: what is put in a log's place there (a
// link, a second name of another file, a FIFO) is refused, and the file it
// points at stays as it was.
#include "host/AuditLog.h"
#include "serve/AccessLog.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host
{
namespace
{

class CLogFolder
{
public:
    CLogFolder()
    {
        char pattern[] = "/tmp/varnholt-logs-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~CLogFolder() { std::filesystem::remove_all(m_path); }
    CLogFolder(const CLogFolder&) = delete;
    CLogFolder& operator=(const CLogFolder&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Both logs, opened as the program opens them at its start.
const std::function<void(const std::string&)> kOpeners[] = {
    [](const std::string& path) {
        CAuditLog log(CAuditLogConfig{path, ""});
    },
    [](const std::string& path) { CAccessLog log(path); },
};

TEST(LogFile, WhatIsPutInALogsPlaceIsRefusedAndLeftAlone)
{
    struct CCase
    {
        const char* what;
        // Makes the log's path inside the folder; the file it must leave
        // alone ("" for none).
        std::function<void(const CLogFolder&, std::string& untouched)> make;
        bool refused;
    };
    const CCase cases[] = {
        {"a new file", [](const CLogFolder&, std::string&) {}, false},
        {"an existing file",
         [](const CLogFolder& folder, std::string&) { std::ofstream(folder / "log") << "old\n"; },
         false},
        {"a link to a file that is not there yet",
         [](const CLogFolder& folder, std::string& untouched)
         {
             untouched = folder / "nologin";
             ASSERT_EQ(::symlink(untouched.c_str(), (folder / "log").c_str()), 0);
         },
         true},
        {"a link to another file",
         [](const CLogFolder& folder, std::string& untouched)
         {
             untouched = folder / "passwd";
             std::ofstream(untouched) << "root:x:0:0::/root:/bin/sh\n";
             ASSERT_EQ(::symlink(untouched.c_str(), (folder / "log").c_str()), 0);
         },
         true},
        {"a second name of another file",
         [](const CLogFolder& folder, std::string& untouched)
         {
             untouched = folder / "shadow";
             std::ofstream(untouched) << "root:*:19000::::::\n";
             ASSERT_EQ(::link(untouched.c_str(), (folder / "log").c_str()), 0);
         },
         true},
        {"a FIFO",
         [](const CLogFolder& folder, std::string&)
         { ASSERT_EQ(::mkfifo((folder / "log").c_str(), 0600), 0); },
         true},
        {"a folder",
         [](const CLogFolder& folder, std::string&)
         { ASSERT_EQ(::mkdir((folder / "log").c_str(), 0700), 0); },
         true},
    };
    for (const CCase& c : cases)
    {
        for (const auto& open : kOpeners)
        {
            SCOPED_TRACE(c.what);
            const CLogFolder folder;
            std::string untouched;
            ASSERT_NO_FATAL_FAILURE(c.make(folder, untouched));
            const std::string before = untouched.empty() ? "" : Contents(untouched);
            const bool existedBefore = !untouched.empty() && std::filesystem::exists(untouched);
            bool refused = false;
            try
            {
                open(folder / "log");
            }
            catch (const std::runtime_error&)
            {
                refused = true;
            }
            EXPECT_EQ(refused, c.refused);
            if (!untouched.empty())
            {
                EXPECT_EQ(std::filesystem::exists(untouched), existedBefore);
                EXPECT_EQ(Contents(untouched), before);
            }
        }
    }
}

} // namespace
} // namespace varnholt::host
