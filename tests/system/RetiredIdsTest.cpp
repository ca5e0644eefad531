// The record of retired ids against the local users who may reach its
// folder: root writes it, so nothing another account can place or reach
// there may steer that write elsewhere or lower the record afterwards.
#include "platform/system/RetiredIds.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string Contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

fs::perms Permissions(const fs::path& path)
{
    return fs::symlink_status(path).permissions();
}

class CRetiredIdsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/varnholt-retired-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "varnholt";
        m_record = (m_folder / "retired-ids").string();
    }
    void TearDown() override
    {
        ::umask(m_umask);
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    mode_t m_umask = ::umask(022);
    fs::path m_root;
    fs::path m_folder;
    std::string m_record;
};

TEST_F(CRetiredIdsTest, RaisesTheRecordAndKeepsTheHighest)
{
    ASSERT_TRUE(RetireIds(m_record, {1005, 1006}));
    ASSERT_TRUE(RetireIds(m_record, {1001, std::nullopt}));
    EXPECT_EQ(Contents(m_record), "uid 1005\ngid 1006\n");
    const auto read = ReadRetiredIds(m_record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uid, 1005u);
    EXPECT_EQ(read->gid, 1006u);
}

// Made under a process mask that lets everyone write: the folder and the
// record are still writable by their owner only, from the first moment on
// (a file another account could open for writing while it was so would stay
// open to it after the rename).
TEST_F(CRetiredIdsTest, AnOpenMaskGivesNobodyElseTheFolderOrTheRecord)
{
    ::umask(0);
    ASSERT_TRUE(RetireIds(m_record, {1005, 1006}));
    EXPECT_EQ(Permissions(m_folder) & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_EQ(Permissions(m_record), fs::perms(0644));
}

// A link planted where the next record is written points root's write at
// another file: that file stays as it is, and the record is still written.
TEST_F(CRetiredIdsTest, ALinkWhereTheNextRecordGoesIsNotFollowed)
{
    const fs::path victim = m_root / "victim";
    std::ofstream(victim) << "root:x:0:0\n";
    ASSERT_TRUE(RetireIds(m_record, {1000, 1000}));
    fs::create_symlink(victim, m_record + ".new");
    ASSERT_TRUE(RetireIds(m_record, {1007, std::nullopt}));
    EXPECT_EQ(Contents(victim), "root:x:0:0\n");
    EXPECT_EQ(Contents(m_record), "uid 1007\ngid 1000\n");
}

// A folder or a record that others may write could have been lowered by
// them: it is neither read nor written, as a record that cannot be read.
struct CUntrusted
{
    const char* what;
    fs::perms folder;
    fs::perms record;
};

class CUntrustedRecordTest : public CRetiredIdsTest,
                             public ::testing::WithParamInterface<CUntrusted>
{
};

TEST_P(CUntrustedRecordTest, IsNeitherReadNorWritten)
{
    ASSERT_TRUE(RetireIds(m_record, {1005, 1006}));
    fs::permissions(m_record, GetParam().record);
    fs::permissions(m_folder, GetParam().folder);
    EXPECT_FALSE(ReadRetiredIds(m_record)) << GetParam().what;
    EXPECT_FALSE(RetireIds(m_record, {1009, 1009})) << GetParam().what;
    fs::permissions(m_folder, fs::perms(0755));
    EXPECT_EQ(Contents(m_record), "uid 1005\ngid 1006\n") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CUntrustedRecordTest,
    ::testing::Values(CUntrusted{"folder_open_to_all", fs::perms(0777), fs::perms(0644)},
                      CUntrusted{"folder_open_to_its_group", fs::perms(0775), fs::perms(0644)},
                      CUntrusted{"record_open_to_all", fs::perms(0755), fs::perms(0666)}),
    [](const auto& info) { return std::string(info.param.what); });

// A record that is a link is not root's file: it is not read through.
TEST_F(CRetiredIdsTest, ARecordThatIsALinkIsNotRead)
{
    ASSERT_TRUE(RetireIds(m_record, {1005, 1006}));
    const fs::path elsewhere = m_root / "elsewhere";
    std::ofstream(elsewhere) << "uid 1\n";
    fs::remove(m_record);
    fs::create_symlink(elsewhere, m_record);
    EXPECT_FALSE(ReadRetiredIds(m_record));
}

TEST_F(CRetiredIdsTest, AMissingFolderOrRecordRecordsNone)
{
    const auto none = ReadRetiredIds(m_record);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->uid);
    fs::create_directory(m_folder);
    ASSERT_TRUE(ReadRetiredIds(m_record));
}

} // namespace
