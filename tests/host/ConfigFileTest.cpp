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
#include <unistd.h>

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
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal. The folder it makes is open to its owner alone.
        char pattern[] = "/tmp/varnholt-config-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // Takes the subfolders and links a test made along with it; a link is removed itself, not what
    // it points to.
    ~CConfigFolder() { std::filesystem::remove_all(m_path); }
    // A copy would remove the folder a second time, or while the other object still uses it.
    CConfigFolder(const CConfigFolder&) = delete;
    CConfigFolder& operator=(const CConfigFolder&) = delete;

    // Uses one fixed name, so a second call replaces the first text and returns the same path.
    // Binary mode keeps a "\r\n" as given, and the temporary stream is closed at the end of its
    // statement, so the text is in the file before the path goes out.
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
    // Each line has its own trait: a CRLF ending, blanks before the key and after the value, no
    // blanks around the equals sign, a comment behind a tab, and a "#" within a value, which has
    // to stay part of it.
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
    // get_if gives null when the result holds another alternative. The error text in the next line
    // is fetched only if the assertion fails.
    const auto* options = std::get_if<CServeOptions>(&parsed);
    ASSERT_NE(options, nullptr) << std::get<CCommandLineError>(parsed).message;
    EXPECT_EQ(options->listen.Url(), "http://127.0.0.2:8081/");
    // The file says "/admin/" with two blanks after it; both the blanks and the closing slash are
    // gone.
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
    // The option stands once before the file and once after it, in both spellings, "--listen
    // VALUE" and "--listen=VALUE". A parser that simply let the last setting win would fail the
    // first order.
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
        // Set in the file alone, so the 3 proves that the file was read and that only listen was
        // overridden.
        EXPECT_EQ(options->threads, 3u);
        EXPECT_FALSE(options->allowInsecureHttp);
    }
}

TEST(ConfigFile, AWrongLineIsRefusedWithItsFileAndLine)
{
    const struct
    {
        const char* text;
        // Compared as the beginning of the message only, so a case may stop early, as the one for
        // --min-password-length does.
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
        // rfind from position 0 can match only at the start, so it gives 0 for a message with this
        // prefix and npos otherwise. For "threads = 0\n" the message has to begin with the path
        // and ":1: --threads wants a number".
        EXPECT_EQ(error->message.rfind(path + ":" + c.message, 0), 0u) << error->message;
    }
}

TEST(ConfigFile, AFileThatCannotBeReadIsAnError)
{
    const CConfigFolder folder;
    // In turn a missing file, a folder in place of a file, no value, an empty value, and a command
    // other than serve, whose file does exist.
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
    // Relies on the missing file being the first case.
    const auto missing = ParseCommandLine(cases[0]);
    EXPECT_NE(std::get<CCommandLineError>(missing).message.find("missing.conf: cannot read"),
              std::string::npos);
}

// Started as root, serve takes its settings only from a file that root
// alone could have written or put there, by the name given and where it
// really is.
TEST(ConfigFile, AsRootAFileOthersCouldWriteIsRefused)
{
    // Without root the chown to another account below would fail as well.
    if (::geteuid() != 0)
        GTEST_SKIP() << "who may write the file matters only to root";
    const CConfigFolder folder;
    const std::string base = folder.Path();
    // Each case gets a folder of its own: mode, and how the file is made.
    struct CCase
    {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        uid_t fileOwner;
        bool throughLinkInOpenFolder; // the name given is a link in a 0777 folder
        bool refused;
    };
    // The modes 01777 and 0777 differ by the sticky bit: with it, others cannot rename or delete
    // root's file in the folder and put their own in its place. In the last case the file and its
    // folder are the same as in the first, so only the link can cause the refusal.
    const CCase cases[] = {
        {"root's file, only root may write", 0755, 0644, 0, false, false},
        {"in a sticky folder all may write", 01777, 0644, 0, false, false},
        {"a file all may write", 0755, 0666, 0, false, true},
        {"a file its group may write", 0755, 0664, 0, false, true},
        {"a file of another account", 0755, 0644, 65534, false, true},
        {"in a folder all may write", 0777, 0644, 0, false, true},
        {"in a folder of its group", 0775, 0644, 0, false, true},
        {"root's file through a link others may change", 0755, 0644, 0, true, true},
    };
    int number = 0;
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Gives case0, case1 and so on, so no mode or owner carries over from one case to the
        // next.
        const std::string sub = base + "/case" + std::to_string(number++);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        const std::string file = sub + "/varnholt.conf";
        std::ofstream(file) << "threads = 2\n";
        // Set explicitly because the umask cuts the mode of a new file or folder: under 022, a
        // mkdir with 0777 would give 0755.
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, 0), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        std::string given = file;
        if (c.throughLinkInOpenFolder)
        {
            // Lies beside the case's folder and not in it, so the real file keeps a folder that
            // only root may write.
            const std::string open = sub + "-open";
            ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
            given = open + "/varnholt.conf";
            ASSERT_EQ(::symlink(file.c_str(), given.c_str()), 0);
        }
        const auto parsed = ParseCommandLine({"serve", "--config", given});
        const auto* error = std::get_if<CCommandLineError>(&parsed);
        EXPECT_EQ(error != nullptr, c.refused) << (error ? error->message : "accepted");
        // The word tells this refusal from other errors, such as a file that cannot be read.
        if (error)
        {
            EXPECT_NE(error->message.find("refused"), std::string::npos) << error->message;
        }
    }
}

} // namespace
} // namespace varnholt::host
