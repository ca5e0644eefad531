#include "serve/ChangeNote.h"

namespace varnholt::host
{

namespace
{
std::function<void(const CChange&)>& Sink()
{
    static std::function<void(const CChange&)> sink;
    return sink;
}
} // namespace

void SetChangeSink(std::function<void(const CChange&)> sink)
{
    Sink() = std::move(sink);
}

void NoteChange(const CChange& change)
{
    if (Sink())
        Sink()(change);
}

} // namespace varnholt::host
