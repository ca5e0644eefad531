// What an attacker does to a server over loopback, the same whichever host
// serves: guesses sent together, connections that send their heads slowly,
// and requests abandoned halfway. Every client binds a loopback address of
// its own (127.0.0.x), so that the server tells the attacker from others.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varnholt::host::test
{

// The wrong passwords that the account database at storePath has counted
// against the built-in Administrator: each is one real password check. Read
// from the file itself, since a logon through the account API would clear
// them. -1 when it cannot be read.
long AdministratorBadPasswords(const std::string& storePath);

// Lets this process open as many descriptors as its hard limit allows.
void RaiseDescriptorLimit();

// count requests for the main menu with wrong passwords of userName, each on
// a connection of its own from `from`, all sent before any answer is read.
// Returns how many answers had each status; 0 counts the connections that
// ended without an answer.
std::map<int, int> GuessTogether(unsigned port, const std::string& from,
                                 const std::string& userName, int count);

// count connections from `from` that each send opening and then, on every
// Trickle, one byte more of a head that never ends.
class CSlowClients
{
public:
    CSlowClients(unsigned port, const std::string& from, int count, const std::string& opening);
    ~CSlowClients();
    CSlowClients(const CSlowClients&) = delete;
    CSlowClients& operator=(const CSlowClients&) = delete;

    void Trickle();
    // The connections that the server has not closed.
    int Open() const;

private:
    std::vector<int> m_fds;
};

// count connections from `from` that each send part and close at once.
void AbandonRequests(unsigned port, const std::string& from, int count, const std::string& part);

} // namespace varnholt::host::test
