/*
 * Reads the machine's account, login.defs and faillock files and turns their text into plain
 * structs. The Parse functions work on text alone and the Read functions fetch it through
 * ReadWholeFile, so parsing needs no file system. Lines pass through ForEachLine and Split as
 * views into the text being parsed, which has to outlive them. Malformed account lines are skipped
 * rather than failing the whole read, and unusable settings leave the struct's default in place.
 * The lock-out state needs the faillock configuration first, since that names the tally directory
 * and its limits.
 */
#include "platform/system/SystemFiles.h"

#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr const char* kPasswdPath = "/etc/passwd";
constexpr const char* kShadowPath = "/etc/shadow";
constexpr const char* kGroupPath = "/etc/group";
constexpr const char* kLoginDefsPath = "/etc/login.defs";
constexpr const char* kFaillockConfigPath = "/etc/security/faillock.conf";
// A file larger than this is not an account file.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// pam_faillock's record: the source of the attempt, its status and time.
constexpr std::size_t kTallyRecordBytes = 64;
constexpr std::size_t kTallyStatusOffset = 54;
// The two-byte status ends where the eight-byte time begins, and the time ends at byte 64, so both
// reads stay inside one record.
constexpr std::size_t kTallyTimeOffset = 56;
constexpr std::uint16_t kTallyStatusValid = 0x1;

// Keeps empty parts, so field positions hold: "a::b" gives "a", "" and "b", and empty text gives
// one empty part. The parts point into text and are valid only as long as it is.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = text.find(separator, start);
        // A length of npos makes substr take everything up to the end, which yields the last part.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Calls each for every line that is neither empty nor a NIS entry.
template <typename Each> void ForEachLine(std::string_view text, Each each)
{
    for (std::string_view line : Split(text, '\n'))
    {
        // The carriage return goes before the empty check, so a line holding nothing else counts
        // as empty.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '+' || line.front() == '-')
            continue;
        each(line);
    }
}

// Succeeds only if the whole text is one decimal number that fits the type. Empty text, blanks,
// trailing characters, a leading plus and overflow all give nullopt, as does a minus sign for an
// unsigned type.
template <typename Number> std::optional<Number> ToNumber(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Copies size bytes into a zeroed 64-bit value, which avoids an unaligned read. There is no bounds
// check: size may be at most 8, and offset + size must lie within bytes.
std::uint64_t LittleEndian(std::string_view bytes, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, size); // the machine's own order
    return value;
}

} // namespace

std::vector<CPasswdEntry> ParsePasswd(std::string_view text)
{
    std::vector<CPasswdEntry> entries;
    ForEachLine(text,
                [&](std::string_view line)
                {
                    const auto fields = Split(line, ':');
                    // A wrong field count or a bad UID leaves uid empty, which in turn leaves gid
                    // empty, so the single test of gid below covers all three cases.
                    const auto uid =
                        fields.size() == 7 ? ToNumber<std::uint32_t>(fields[2]) : std::nullopt;
                    const auto gid = uid ? ToNumber<std::uint32_t>(fields[3]) : std::nullopt;
                    if (!gid || fields[0].empty())
                        return;
                    entries.push_back({std::string(fields[0]), *uid, *gid, std::string(fields[4]),
                                       std::string(fields[5]), std::string(fields[6])});
                });
    return entries;
}

std::vector<CShadowEntry> ParseShadow(std::string_view text)
{
    std::vector<CShadowEntry> entries;
    ForEachLine(text,
                [&](std::string_view line)
                {
                    const auto fields = Split(line, ':');
                    if (fields.size() != 9 || fields[0].empty())
                        return;
                    // Empty number fields become nullopt, which keeps "not set" apart from 0; a
                    // last change of 0 is what marks a password that must be changed. The fields
                    // at 5, 6 and 8 are not kept, but they still count towards the nine.
                    entries.push_back({std::string(fields[0]), std::string(fields[1]),
                                       ToNumber<long>(fields[2]), ToNumber<long>(fields[3]),
                                       ToNumber<long>(fields[4]), ToNumber<long>(fields[7])});
                });
    return entries;
}

std::vector<CGroupEntry> ParseGroups(std::string_view text)
{
    std::vector<CGroupEntry> entries;
    ForEachLine(text,
                [&](std::string_view line)
                {
                    const auto fields = Split(line, ':');
                    const auto gid =
                        fields.size() == 4 ? ToNumber<std::uint32_t>(fields[2]) : std::nullopt;
                    if (!gid || fields[0].empty())
                        return;
                    CGroupEntry entry{std::string(fields[0]), *gid, {}};
                    for (std::string_view member : Split(fields[3], ','))
                    {
                        // A group without members has an empty last field, which Split returns as
                        // one empty part; without this test the group would gain a member with no
                        // name.
                        if (!member.empty())
                            entry.members.emplace_back(member);
                    }
                    entries.push_back(std::move(entry));
                });
    return entries;
}

CLoginDefs ParseLoginDefs(std::string_view text)
{
    CLoginDefs defs;
    ForEachLine(text,
                [&](std::string_view line)
                {
                    line = Trimmed(line);
                    if (line.empty() || line.front() == '#')
                        return;
                    const std::size_t gap = line.find_first_of(" \t");
                    if (gap == std::string_view::npos)
                        return;
                    const std::string_view key = line.substr(0, gap);
                    const std::string_view value = Trimmed(line.substr(gap));
                    const auto number = ToNumber<long>(value);
                    // A value that is no plain number or is negative leaves the earlier setting or
                    // the default standing. Where a key occurs twice, the last usable line wins.
                    if (!number || *number < 0)
                        return;
                    if (key == "UID_MIN")
                        defs.uidMin = static_cast<std::uint32_t>(*number);
                    else if (key == "UID_MAX")
                        defs.uidMax = static_cast<std::uint32_t>(*number);
                    else if (key == "GID_MIN")
                        defs.gidMin = static_cast<std::uint32_t>(*number);
                    else if (key == "GID_MAX")
                        defs.gidMax = static_cast<std::uint32_t>(*number);
                    else if (key == "PASS_MAX_DAYS")
                        defs.passMaxDays = *number;
                    else if (key == "PASS_MIN_DAYS")
                        defs.passMinDays = *number;
                    else if (key == "PASS_MIN_LEN")
                        defs.passMinLen = static_cast<unsigned>(*number);
                });
    return defs;
}

CFaillockConfig ParseFaillockConfig(std::string_view text)
{
    CFaillockConfig config;
    ForEachLine(text,
                [&](std::string_view line)
                {
                    line = Trimmed(line);
                    const std::size_t equals = line.find('=');
                    // Options written without "=" are skipped here, as are comments and blank
                    // lines.
                    if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
                        return;
                    const std::string_view key = Trimmed(line.substr(0, equals));
                    const std::string_view value = Trimmed(line.substr(equals + 1));
                    const auto number = ToNumber<long>(value);
                    // Only an absolute path replaces the default directory, because the tally path
                    // is built from it directly.
                    if (key == "dir" && !value.empty() && value.front() == '/')
                        config.dir = std::string(value);
                    else if (key == "deny" && number && *number >= 0)
                        config.deny = static_cast<unsigned>(*number);
                    else if (key == "fail_interval" && number && *number > 0)
                        config.failInterval = *number;
                    else if (key == "unlock_time" && value == "never")
                        config.unlockTime = 0;
                    else if (key == "unlock_time" && number && *number >= 0)
                        config.unlockTime = *number;
                });
    return config;
}

// Returns the complete contents or nullopt, never a part of the file. An empty file gives an empty
// string, so callers can tell it from a failed read.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[65536];
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, a read error and an oversized file all leave here, so the descriptor is
        // closed in one place. Only n == 0 is success; for a negative n the size test is not
        // reached, so the cast never sees it.
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
        {
            ::close(fd);
            if (n != 0)
                return std::nullopt;
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// All three files are read before anything is parsed, so on failure the caller's files stay as
// they were.
bool ReadAccountFiles(CAccountFiles& files)
{
    const auto passwd = ReadWholeFile(kPasswdPath);
    const auto shadow = ReadWholeFile(kShadowPath);
    const auto groups = ReadWholeFile(kGroupPath);
    if (!passwd || !shadow || !groups)
        return false;
    files.passwd = ParsePasswd(*passwd);
    files.shadow = ParseShadow(*shadow);
    files.groups = ParseGroups(*groups);
    return true;
}

CLoginDefs ReadLoginDefs()
{
    // A file that cannot be read is treated like an empty one and gives the defaults.
    return ParseLoginDefs(ReadWholeFile(kLoginDefsPath).value_or(""));
}

CFaillockConfig ReadFaillockConfig()
{
    return ParseFaillockConfig(ReadWholeFile(kFaillockConfigPath).value_or(""));
}

// Counts the valid failures within failInterval seconds before now and derives the lock-out from
// them. An incomplete record at the end of bytes is ignored.
CFaillockTally ParseFaillockTally(const CFaillockConfig& config, std::string_view bytes,
                                  std::int64_t now)
{
    CFaillockTally tally;
    for (std::size_t at = 0; at + kTallyRecordBytes <= bytes.size(); at += kTallyRecordBytes)
    {
        const std::string_view record = bytes.substr(at, kTallyRecordBytes);
        const auto status = static_cast<std::uint16_t>(LittleEndian(record, kTallyStatusOffset, 2));
        const std::uint64_t time = LittleEndian(record, kTallyTimeOffset, 8);
        // The window's old edge is excluded: with now 10000 and an interval of 900, a record at
        // 9100 is dropped and one at 9101 counts.
        if ((status & kTallyStatusValid) == 0 ||
            static_cast<std::int64_t>(time) <= now - config.failInterval)
            continue;
        ++tally.failures;
        tally.latest = std::max(tally.latest, time);
    }
    // The lock runs from the latest counted failure. With deny 3, unlockTime 600 and three
    // failures, the last at 9500, the account is locked at 10099 and free at 10100. An unlockTime
    // of 0 skips the time test, so the lock holds as long as enough failures are counted.
    tally.lockedOut = config.deny > 0 && tally.failures >= config.deny &&
                      (config.unlockTime == 0 ||
                       static_cast<std::int64_t>(tally.latest) + config.unlockTime > now);
    return tally;
}

// Each account has its own tally file, named after it, in the configured directory. If it cannot
// be read, the result is the default tally from which ParseFaillockTally also starts counting.
CFaillockTally ReadFaillockTally(const CFaillockConfig& config, const std::string& name,
                                 std::int64_t now)
{
    const auto bytes = ReadWholeFile(config.dir + "/" + name);
    return bytes ? ParseFaillockTally(config, *bytes, now) : CFaillockTally{};
}
