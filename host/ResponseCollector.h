// Gathers what the module sends for one request - the status line and header
// text of HSE_REQ_SEND_RESPONSE_HEADER, then the bytes of WriteClient - and
// turns it into one response for the HTTP library to frame.
#pragma once

#include "host/HttpMessage.h"

#include <cstddef>
#include <optional>
#include <string>

namespace varnholt::host
{

class CResponseCollector
{
public:
    // statusLine is "200 OK" style; headerText may be null. False on a second
    // call: a response has one header block.
    bool SendHeader(const char* statusLine, const char* headerText);
    void Write(const void* bytes, std::size_t count);

    bool AnythingSent() const { return m_headerSent || !m_stream.empty(); }

    // The stream after the status line is split at its first blank line into
    // header lines and body; without a blank line it is all header lines.
    // Without a status line the status is fallbackStatus (the request block's),
    // or 200 when that is not a status. The reason phrase after the status
    // goes to the response as it is, if it holds no control character. Null when the module sent
    // nothing or a status line that does not start with a status of 100..599. Consumes what was
    // collected.
    std::optional<CHttpResponse> Finish(unsigned fallbackStatus);

private:
    bool m_headerSent = false;
    std::string m_statusLine;
    std::string m_stream; // header text, then everything written
};

// Exposed for tests: the header lines of a header block ("Name: value\r\n"...),
// dropping lines that are not of that form.
HeaderList ParseHeaderLines(const std::string& block);

} // namespace varnholt::host
