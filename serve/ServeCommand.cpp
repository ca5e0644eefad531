/*
 * Dispatches the parsed command line and runs the HTTP server. RunVarnholt picks the handler from
 * the alternative that the variant holds, with serve as the last one left. RunServe builds its
 * objects in an order that matters: signal mask, account store, logs, module, router, and the
 * server last, after the call that drops rights. The main thread then waits for signals, reopening
 * logs on SIGHUP and shutting down on the others.
 */
#include "serve/ServeCommand.h"

#include "host/AccountStore.h"
#include "host/ChangeAudit.h"
#include "host/ExtensionModule.h"
#include "host/RequestGate.h"
#include "host/RequestRouter.h"
#include "host/StoreHealth.h"
#include "logon/LogonGate.h"
#include "serve/AccessLog.h"
#include "serve/AccountCommand.h"
#include "serve/BackupCommand.h"
#include "serve/DescriptorLimit.h"
#include "serve/HttpServer.h"
#include "serve/PasswdCommand.h"
#include "serve/PolicyCommand.h"
#include "serve/ServerSignals.h"
#include "serve/Version.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace varnholt::host
{

namespace
{

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Basic credentials are the password itself, readable by anyone on the path
// of a plain connection; on loopback that path is this machine.
bool CheckCredentialsStayPrivate(const CServeOptions& options)
{
    if (options.listen.IsLoopback() || !options.tlsCertificate.empty() || options.allowInsecureHttp)
        return true;
    std::cerr << "varnholt: refusing to listen on " << options.listen.Host()
              << ": passwords would cross the network in the clear. Serve HTTPS with "
                 "--tls-cert and --tls-key, listen on a loopback address (127.0.0.0/8 or ::1), "
                 "or accept the risk with --allow-insecure-http\n";
    return false;
}

// Collects the whole content in memory. A file that cannot be opened and an empty one end in the
// same exception, which RunServe reports as a failed start.
std::string ReadTextFile(const std::string& path, const char* what)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file || text.str().empty())
        throw std::runtime_error(std::string("cannot read the TLS ") + what + " " + path);
    return text.str();
}

// The slow threads round down but stay at least 1: 8 threads give 4, 3 give 1, and 1 gives 1. The
// key file is read only when a certificate is named.
CHttpServerConfig ServerConfig(const CServeOptions& options)
{
    CHttpServerConfig config;
    config.listen = options.listen;
    config.threads = options.threads;
    // Password checks get half the cores, at a lower priority than the
    // threads that serve connections.
    config.slowThreads = std::max(1u, options.threads / 2);
    config.idleTimeoutSeconds = options.idleTimeoutSeconds;
    config.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    // Passes the default through the descriptor limit, since an open connection takes a file
    // descriptor.
    config.maxConnections = ConnectionsWithinDescriptorLimit(config.maxConnections);
    if (!options.tlsCertificate.empty())
    {
        config.tlsCertificatePem = ReadTextFile(options.tlsCertificate, "certificate");
        config.tlsKeyPem = ReadTextFile(options.tlsKey, "key");
    }
    return config;
}

} // namespace

int RunServe(const CServeOptions& options)
{
    // Decided before the store is opened, so that a refusal leaves the store untouched.
    if (!CheckCredentialsStayPrivate(options))
        return kExitUsage;
    try
    {
        // Comes first, since threads inherit the mask and later objects may start some.
        CServerSignals signals;
        // Destroyed in reverse: the server stops, the module unloads, and only
        // then the account store goes away.
        const CInstalledAccountStore store(options.store, CInstalledAccountStore::EMissing::Create,
                                           std::cerr);
        // Still one thread: a backend may start a helper here.
        store.StartService();
        NotePolicyDifferences(options.store, std::cerr);
        std::unique_ptr<CAccessLog> accessLog;
        if (!options.accessLog.empty())
            accessLog = std::make_unique<CAccessLog>(options.accessLog);
        const auto auditLog = std::make_shared<CAuditLog>(
            CAuditLogConfig{options.store.auditLog, options.store.auditSyslog});
        // Works on the same log object that the loop below reopens on SIGHUP.
        const CInstalledAuditLog audit(auditLog);
        const CExtensionModule module(options.modulePath);
        CLogonGateConfig gateConfig;
        gateConfig.throttle.freeFailures = options.logonFreeFailures;
        CLogonGate gate(gateConfig);
        // These three are declared before the router because it is given pointers and a reference
        // to them, and locals are destroyed in reverse order.
        CCreationRecord creations;
        CStoreHealth health(options.store);
        CPageCache pages(options.store.pageCacheBytes);
        const CRequestRouter router(
            options.mount, options.maxBody, gate,
            [&module](EXTENSION_CONTROL_BLOCK* block) { return module.HttpExtensionProc(block); },
            options.publicOrigin, &creations, [&health] { return health.Answers(); }, &pages);
        // The server's own files are read; it listens only after a backend
        // that keeps its rights elsewhere gave up this process's.
        const CHttpServerConfig config = ServerConfig(options);
        // The TLS key has been read by now; after this call the process may no longer be able to
        // read it.
        store.DropRights();
        CHttpServer server(config, router, accessLog.get());

        std::cout << "Varnholt is serving at " << server.Url() << std::endl;
        // The loop body runs for SIGHUP only, as the other two awaited signals end the loop. The
        // access log may be null; the audit log object exists in either case.
        while (!CServerSignals::AsksToShutDown(signals.Wait()))
        {
            if (accessLog)
                accessLog->Reopen(std::cerr);
            auditLog->Reopen(std::cerr);
        }
        server.Shutdown();
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "varnholt: " << error.what() << "\n";
        return kExitFailure;
    }
}

int RunVarnholt(const std::vector<std::string>& args)
{
    const CCommandLine commandLine = ParseCommandLine(args);
    if (const auto* error = std::get_if<CCommandLineError>(&commandLine))
    {
        std::cerr << "varnholt: " << error->message << "\n" << UsageText();
        return kExitUsage;
    }
    if (std::holds_alternative<CHelpRequest>(commandLine))
    {
        std::cout << UsageText();
        return 0;
    }
    if (std::holds_alternative<CVersionRequest>(commandLine))
    {
        std::cout << "varnholt " << ProgramVersion() << "\n";
        return 0;
    }
    if (const auto* passwd = std::get_if<CPasswdOptions>(&commandLine))
        return RunPasswd(*passwd, std::cin);
    if (const auto* policy = std::get_if<CPolicyOptions>(&commandLine))
        return RunPolicy(*policy);
    if (const auto* backup = std::get_if<CBackupOptions>(&commandLine))
        return RunBackup(*backup);
    if (const auto* account = std::get_if<CAccountRequest>(&commandLine))
        return RunAccountCommand(account->args, std::cin, std::cout, std::cerr);
    // Reached when none of the alternatives above matched. std::get throws if the variant holds
    // something else, so a new alternative needs its branch before this line.
    return RunServe(std::get<CServeOptions>(commandLine));
}

} // namespace varnholt::host
