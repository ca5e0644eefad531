// The answers libmicrohttpd makes on its own, to requests it cannot read: a
// Content-Length that is no number, a request line or head over its limits,
// an HTTP version it does not speak, a body larger than it can count. It
// makes them before any callback of the host runs, offers no hook for them,
// carries none of the host's headers on them, and (in the library's 0.9
// series) writes the status line and headers twice for some of them. The
// host's own page, with the headers it puts on every response and
// "Connection: close", goes out in their place, once; the library then
// closes the connection.
//
// The library queues its answers through MHD_queue_response, an exported
// function it calls through the dynamic linker; this unit defines that
// function for the program, so that the library's call comes here, while the
// host's own responses go to the library's definition by
// QueueHostResponse(). The same way, the library's cookie parser (whose
// answer to cookies too large to copy is written twice) is given nothing to
// parse: in this program MHD_lookup_connection_value_n finds no Cookie
// header; the host reads it from the connection's header list.
#pragma once

#include <cstddef>
#include <microhttpd.h>

namespace varnholt::host
{

// Queues one of the host's responses (the library's MHD_queue_response).
MHD_Result QueueHostResponse(MHD_Connection* connection, unsigned status, MHD_Response* response);

// Told, on the connection's thread, when the host answered in place of the
// library with this status; bodyBytes is the page's body.
using LibraryAnswerObserver = void (*)(MHD_Connection* connection, unsigned status,
                                       std::size_t bodyBytes);
void ObserveLibraryAnswers(LibraryAnswerObserver observer);

} // namespace varnholt::host
