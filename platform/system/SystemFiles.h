// The machine's own account files as this backend reads them: /etc/passwd,
// /etc/shadow, /etc/group, /etc/login.defs and pam_faillock's configuration
// and tallies. Parsed straight from the files, never through NSS, so that
// accounts of LDAP, SSSD or NIS are never seen; NIS "+"/"-" lines are
// skipped. The files are read whole on every call: the shadow tools replace
// them by rename, so a read sees one version or the next, never a mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CPasswdEntry
{
    std::string name;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::string gecos;
    std::string home;
    std::string shell;
};

// Days since 1970; absent where the field is empty.
struct CShadowEntry
{
    std::string name;
    std::string hash;
    std::optional<long> lastChange;
    std::optional<long> minDays;
    std::optional<long> maxDays;
    std::optional<long> expire;
};

struct CGroupEntry
{
    std::string name;
    std::uint32_t gid = 0;
    std::vector<std::string> members;
};

// The numbers of /etc/login.defs this backend follows, with shadow's
// defaults for those the file leaves out.
struct CLoginDefs
{
    std::uint32_t uidMin = 1000;
    std::uint32_t uidMax = 60000;
    std::uint32_t gidMin = 1000;
    std::uint32_t gidMax = 60000;
    long passMaxDays = 99999;
    long passMinDays = 0;
    // PASS_MIN_LEN; absent when login.defs names none.
    std::optional<unsigned> passMinLen;
};

// pam_faillock's settings (/etc/security/faillock.conf), its defaults for
// what is not there.
struct CFaillockConfig
{
    std::string dir = "/var/run/faillock";
    unsigned deny = 3;
    long failInterval = 900;
    long unlockTime = 600; // 0: until reset
};

struct CAccountFiles
{
    std::vector<CPasswdEntry> passwd;
    std::vector<CShadowEntry> shadow;
    std::vector<CGroupEntry> groups;
};

// The parsers, for text as the files hold it; lines that do not parse are
// left out.
std::vector<CPasswdEntry> ParsePasswd(std::string_view text);
std::vector<CShadowEntry> ParseShadow(std::string_view text);
std::vector<CGroupEntry> ParseGroups(std::string_view text);
CLoginDefs ParseLoginDefs(std::string_view text);
CFaillockConfig ParseFaillockConfig(std::string_view text);

// The three account files; false when one cannot be read.
bool ReadAccountFiles(CAccountFiles& files);
CLoginDefs ReadLoginDefs();
CFaillockConfig ReadFaillockConfig();

// The failures pam_faillock keeps for an account that count now (valid,
// within fail_interval), and whether they lock it.
struct CFaillockTally
{
    unsigned failures = 0;
    bool lockedOut = false;
    std::uint64_t latest = 0; // seconds since 1970 of the latest failure
};
CFaillockTally ReadFaillockTally(const CFaillockConfig& config, const std::string& name,
                                 std::int64_t now);
// The same from the bytes of a tally file.
CFaillockTally ParseFaillockTally(const CFaillockConfig& config, std::string_view bytes,
                                  std::int64_t now);

// The whole of a file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
