// A fresh embedded account database for a benchmark: a new file in its own
// temporary folder, installed as the account backend, the calling thread
// acting as the built-in Administrator for the store's whole life. Filled in
// bulk with numbered accounts and groups.
#pragma once

#include "platform/netapi/Identity.h"

#include <cstddef>
#include <memory>
#include <string>

class CBenchStore
{
public:
    // Throws std::runtime_error when the store cannot be made.
    CBenchStore();
    // An existing database (made by `varnholt serve --store`), acting as its
    // Administrator with that password; the file stays when this goes.
    // Passwords given to new accounts are hashed at hashCost (yescrypt's
    // cost factor; the cheapest by default, since pages are measured).
    CBenchStore(const std::string& existingPath, const std::string& adminPassword,
                unsigned hashCost = 1);
    ~CBenchStore();
    CBenchStore(const CBenchStore&) = delete;
    CBenchStore& operator=(const CBenchStore&) = delete;

    // Adds users bench000000 ... through the account API (NetUserAdd at level
    // 1, no password), each with a full name and a description.
    void AddUsers(std::size_t count);
    // Adds logon000000 ... through the account API with the password
    // LogonPassword(index) each, on threads parallel threads (each new
    // password is hashed at the store's hash cost).
    void AddLogonUsers(std::size_t count, unsigned threads);
    static std::string LogonName(std::size_t index);
    static std::string LogonPassword(std::size_t index);
    // Adds count groups straight into the database file, half local and half
    // global (the account API has no call that adds a group). Call before
    // the first request that reads groups.
    void AddGroups(std::size_t count);

    static std::string UserName(std::size_t index);
    const std::string& Path() const { return path; }

private:
    std::string folder;
    std::string path;
    std::size_t usersAdded = 0;
    AccountTokenPtr admin;
    std::unique_ptr<CImpersonationScope> scope;
};
