// A stand-in for varnholt-samba-worker that misbehaves on purpose, chosen by
// VARNHOLT_FAKE_WORKER: "echo" answers each frame with itself, "hang" reads
// and never answers, "die" exits at the first frame, "huge" announces a
// frame larger than any the backend accepts.
#include "platform/samba/WorkerProtocol.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

int main()
{
    const char* mode = std::getenv("VARNHOLT_FAKE_WORKER");
    std::string how = mode ? mode : "echo";
    std::string request;
    while (ReceiveFrame(3, request, -1))
    {
        if (how == "hang")
            pause();
        if (how == "die")
            _exit(3);
        if (how == "huge")
        {
            std::uint32_t size = kMaxFrameBytes + 1;
            (void)!write(3, &size, sizeof size);
            continue;
        }
        if (!SendFrame(3, request))
            return 1;
    }
    return 0;
}
