// One running varnholt-samba-worker and the socket to it.
#pragma once

#include "platform/samba/UniqueFd.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

class CWorkerProcess
{
public:
    // Starts the program at path with the socket as its descriptor 3 and
    // /dev/null as its standard streams, in a process group of its own (a
    // Ctrl-C meant for the host does not reach it). Null when it cannot be
    // started.
    static std::unique_ptr<CWorkerProcess> Start(const std::string& path);

    // Ends the worker: closes the socket, which makes it exit, and kills it
    // when it has not exited within a short grace time; always reaped.
    ~CWorkerProcess();
    CWorkerProcess(const CWorkerProcess&) = delete;
    CWorkerProcess& operator=(const CWorkerProcess&) = delete;

    // Sends one request and waits for its answer. Calls from several
    // threads take turns. Nothing when the worker has died, broke the
    // protocol or did not answer in time; from then on every call fails at
    // once and the owner replaces the worker.
    std::optional<std::string> Call(std::string_view request, std::chrono::milliseconds timeout);

    bool IsBroken() const;
    pid_t Pid() const { return m_pid; }

private:
    CWorkerProcess(pid_t pid, CUniqueFd socket) : m_pid(pid), m_socket(std::move(socket)) {}

    pid_t m_pid;
    mutable std::mutex m_lock;
    CUniqueFd m_socket;
    bool m_broken = false;
};
