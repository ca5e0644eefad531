// The configuration file of `varnholt serve`: what it sets, that the command
// line wins over it, and that every wrong line is refused with its file and
// line.
#include "serve/ConfigFile.h"

#include "serve/CommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace varnholt::host
{
namespace
{

// A folder of its own for the test's files, removed with it.
class CConfigFolder
{
public:
    CConfigFolder()
    {
        char pattern[] = "/tmp/varnholt-config-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~CConfigFolder() { std::filesystem::remove_all(m_path); }
    CConfigFolder(const CConfigFolder&) = delete;
    CConfigFolder& operator=(const CConfigFolder&) = delete;

    std::string Write(const std::string& text) const
    {
        const std::string path = m_path + "/varnholt.conf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(ConfigFile, SetsTheOptionsOfItsKeys)
{
    const CConfigFolder folder;
    const std::string path = folder.Write("# Varnholt\n"
                                          "\n"
                                          "listen = 127.0.0.2:8081\r\n"
                                          "   mount=/admin/  \n"
                                          "\t# indented comment\n"
                                          "access-log = /var/log/varnholt/access #1.log\n"
                                          "store = /var/lib/varnholt/varnholt.db\n"
                                          "lockout-threshold = 5\n"
                                          "public-origin = https://admin.example.org\n"
                                          "allow-insecure-http = yes\n");
    const auto parsed = ParseCommandLine({"serve", "--config", path});
    const auto* options = std::get_if<CServeOptions>(&parsed);
    ASSERT_NE(options, nullptr) << std::get<CCommandLineError>(parsed).message;
    EXPECT_EQ(options->listen.Url(), "http://127.0.0.2:8081/");
    EXPECT_EQ(options->mount, "/admin");
    EXPECT_EQ(options->accessLog, "/var/log/varnholt/access #1.log");
    EXPECT_EQ(options->store.path, "/var/lib/varnholt/varnholt.db");
    EXPECT_EQ(options->store.lockoutThreshold, 5u);
    EXPECT_EQ(options->publicOrigin, "https://admin.example.org");
    EXPECT_TRUE(options->allowInsecureHttp);
    EXPECT_EQ(options->configFile, path);
}

TEST(ConfigFile, TheCommandLineWinsWhereverItStands)
{
    const CConfigFolder folder;
    const std::string path = folder.Write("listen = 127.0.0.2:8081\n"
                                          "threads = 3\n"
                                          "allow-insecure-http = no\n");
    const std::vector<std::vector<std::string>> orders = {
        {"serve", "--listen", "127.0.0.3:9000", "--config", path},
        {"serve", "--config=" + path, "--listen=127.0.0.3:9000"},
    };
    for (const auto& args : orders)
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto parsed = ParseCommandLine(args);
        const auto* options = std::get_if<CServeOptions>(&parsed);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->listen.Url(), "http://127.0.0.3:9000/");
        EXPECT_EQ(options->threads, 3u);
        EXPECT_FALSE(options->allowInsecureHttp);
    }
}

TEST(ConfigFile, AWrongLineIsRefusedWithItsFileAndLine)
{
    const struct
    {
        const char* text;
        const char* message; // after "FILE:"
    } cases[] = {
        {"# fine\nlisten 127.0.0.1:80\n", "2: \"listen 127.0.0.1:80\" is not \"key = value\""},
        {"= 5\n", "1: \"\" is no key"},
        {"--listen = 127.0.0.1:80\n", "1: \"--listen\" is no key"},
        {"Listen = 127.0.0.1:80\n", "1: \"Listen\" is no key"},
        {"\n\nverbose = yes\n", "3: unknown key \"verbose\""},
        {"threads = 0\n", "1: --threads wants a number from 1 to 1024, not \"0\""},
        {"listen =\n", "1: --listen wants a numeric ADDR:PORT"},
        {"min-password-length = 15\n", "1: --min-password-length"},
        {"allow-insecure-http = 1\n", "1: allow-insecure-http wants yes or no, not \"1\""},
        {"threads = 2\nthreads = 3\n", "2: threads is already set on line 1"},
        {"config = /etc/other.conf\n", "1: config names no further file inside one"},
    };
    const CConfigFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string path = folder.Write(c.text);
        const auto parsed = ParseCommandLine({"serve", "--config", path});
        const auto* error = std::get_if<CCommandLineError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.rfind(path + ":" + c.message, 0), 0u) << error->message;
    }
}

TEST(ConfigFile, AFileThatCannotBeReadIsAnError)
{
    const CConfigFolder folder;
    const std::vector<std::vector<std::string>> cases = {
        {"serve", "--config", folder.Path() + "/missing.conf"},
        {"serve", "--config", folder.Path()},
        {"serve", "--config"},
        {"serve", "--config="},
        {"passwd", "bob", "--config", folder.Write("")},
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_TRUE(std::holds_alternative<CCommandLineError>(ParseCommandLine(args)));
    }
    const auto missing = ParseCommandLine(cases[0]);
    EXPECT_NE(std::get<CCommandLineError>(missing).message.find("missing.conf: cannot read"),
              std::string::npos);
}

} // namespace
} // namespace varnholt::host
