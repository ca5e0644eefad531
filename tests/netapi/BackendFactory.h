// The account backends the conformance suite runs against. Each factory
// makes a fresh, hermetic store and installs it with SetAccountBackend; the
// suite itself talks only to the account API.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One installed store, removed again when destroyed.
class CTestStore
{
public:
    virtual ~CTestStore() = default;
    // An account with administrator rights and its password.
    virtual std::u16string AdminName() const = 0;
    virtual std::u16string AdminPassword() const = 0;
    // The store's minimum password length.
    virtual unsigned MinPasswordLength() const = 0;
};

struct SBackendFactory
{
    std::string name;
    std::function<std::unique_ptr<CTestStore>()> make;
};

// Names the backend in test output.
inline void PrintTo(const SBackendFactory& factory, std::ostream* out)
{
    *out << factory.name;
}

// Every backend this build can test.
std::vector<SBackendFactory> ConformanceBackends();
