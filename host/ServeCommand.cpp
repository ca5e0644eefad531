/*
 * Turns command-line arguments into a running server and an exit status. RunVarnholt settles usage
 * errors and the help text itself and passes the rest to RunServe, which builds the log, module,
 * gate, router and server, then waits for a shutdown signal.
 */
#include "host/ServeCommand.h"

#include "host/AccessLog.h"
#include "host/ExtensionModule.h"
#include "host/HttpServer.h"
#include "host/RequestGate.h"
#include "host/RequestRouter.h"
#include "host/ShutdownSignals.h"

#include <iostream>
#include <memory>
#include <stdexcept>

namespace varnholt::host
{

namespace
{

// 1 is for a failure while starting or serving, 2 for arguments that cannot be used, a refused
// listen address included.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Without logon every caller acts as the server; only the machine itself may
// be such a caller.
bool CheckLoopbackOnly(const CListenAddress& address)
{
    if (address.IsLoopback())
        return true;
    std::cerr << "varnholt: refusing to listen on " << address.Host()
              << ": without logon Varnholt serves only on loopback addresses "
                 "(127.0.0.0/8 or ::1)\n";
    return false;
}

} // namespace

int RunServe(const CServeOptions& options)
{
    if (!CheckLoopbackOnly(options.listen))
        return kExitUsage;
    try
    {
        // The order of these locals matters: they are destroyed in reverse, so the server goes
        // before the router and log it uses, and the router before the gate and module it refers
        // to.
        CShutdownSignals signals;
        std::unique_ptr<CAccessLog> accessLog;
        if (!options.accessLog.empty())
            accessLog = std::make_unique<CAccessLog>(options.accessLog);
        const CExtensionModule module(options.modulePath);
        COpenGate gate;
        // The remaining parameters keep their defaults: no creation record, no page cache and no
        // health check.
        const CRequestRouter router(options.mount, options.maxBody, gate,
                                    [&module](EXTENSION_CONTROL_BLOCK* block)
                                    { return module.HttpExtensionProc(block); });
        CHttpServerConfig config;
        config.listen = options.listen;
        config.threads = options.threads;
        config.idleTimeoutSeconds = options.idleTimeoutSeconds;
        CHttpServer server(config, router, accessLog.get());

        // endl flushes, so a program reading the output through a pipe sees the address before
        // Wait blocks.
        std::cout << "Varnholt is serving at " << server.Address().Url() << std::endl;
        signals.Wait();
        server.Shutdown();
        // Leaving the scope terminates and unloads the module, after the server.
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
    // Error and help are ruled out by now; std::get throws if the variant holds anything but
    // CServeOptions, and RunServe's catch would not cover that.
    return RunServe(std::get<CServeOptions>(commandLine));
}

} // namespace varnholt::host
