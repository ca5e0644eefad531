// How an account backend of its own folder offers itself to the hosts: its
// options (a command-line flag and an Apache directive each, with their
// help and their check) and the function that opens it. A backend folder
// defines one CBackendMaker and registers it in the build
// (varnholt_register_backend); the host lists every registered maker,
// parses their options for both hosts and opens the one the operator chose.
// Nothing here is exported: the types are header-only and the makers are
// linked into the hosts.
#pragma once

#include "platform/netapi/Backend.h"

#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>

// The values of a backend's options as the operator gave them, by flag
// ("--admin-group"); an option not given is absent.
using BackendValues = std::map<std::string, std::string>;

struct CBackendOption
{
    // "--admin-group" and "AdminGroup" (the directive is "Varnholt" and this).
    const char* flag;
    const char* directive;
    // What the value is in the usage ("GROUP"); null for a switch, which the
    // command line takes without a value and Apache as On or Off.
    const char* argument;
    // The help texts of the usage (a "\n" starts an indented line) and of
    // the directive.
    const char* usage;
    const char* directiveHelp;
    // What is wrong with a value, starting with shownName; "" when it is
    // right. Null for a switch.
    std::string (*check)(const std::string& shownName, const std::string& value);
};

// What a backend started in a forking server's parent for its children
// (CBackendMaker::startForChildren).
struct CStartedForChildren
{
    // Keeps it running for the children forked from now on.
    std::shared_ptr<void> service;
    // The parent's own child process that it started, which the server
    // reaps when it ends; -1 for none.
    int process = -1;
};

struct CBackendMaker
{
    // The backend's name in messages ("the machine's own accounts").
    const char* description;
    // Its options; the first is the switch that chooses the backend, the
    // others go only with it.
    std::span<const CBackendOption> options;
    // Opens the backend with the given values; operator notes go to notes.
    // Throws std::exception with a message for the operator.
    std::unique_ptr<IAccountBackend> (*open)(const BackendValues& values, std::ostream& notes);
    // For a server (`varnholt serve`), which calls them in this order, both
    // after open and before it answers any request; null where there is
    // nothing to do. Throw std::exception with a message for the operator.
    // startService runs while the process has one thread, so that it may
    // fork (a helper that keeps rights, and installs the backend that talks
    // to it); dropRights once the server has read its own files.
    void (*startService)(const BackendValues& values) = nullptr;
    void (*dropRights)(const BackendValues& values) = nullptr;
    // For a server whose forked children serve (Apache): runs in the
    // parent, as root and with one thread, once for each reading of the
    // configuration and before any child is forked; open in a child then
    // reaches what it started. The parent lets go of the service it returns
    // when it reads the configuration again or stops; the children forked
    // before keep theirs. Null where a backend needs none; one with a
    // startService and no startForChildren cannot serve such a server.
    CStartedForChildren (*startForChildren)(const BackendValues& values) = nullptr;
};
