// Gathers what the module sends for one request - the status line and header
// text of HSE_REQ_SEND_RESPONSE_HEADER, then the bytes of WriteClient - and
// turns it into one response for the HTTP library to frame.
#pragma once

#include "host/HttpMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnholt::host
{

class CResponseCollector
{
public:
    // statusLine is "200 OK" style; headerText may be null. False on a second
    // call: a response has one header block.
    bool SendHeader(const char* statusLine, const char* headerText);
    void Write(const void* bytes, std::size_t count);

    bool AnythingSent() const { return m_headerSent || !m_head.empty() || !m_body.empty(); }

    // The stream after the status line (the header text, then everything
    // written) is split at its first blank line into header lines and body;
    // without a blank line it is all header lines. Without a status line the
    // status is fallbackStatus (the request block's), or 200 when that is not
    // a status. The reason phrase after the status goes to the response as it
    // is, if it holds no control character. Null when the module sent nothing
    // or a status line that does not start with a status of 100..599.
    // Consumes what was collected.
    std::optional<CHttpResponse> Finish(unsigned fallbackStatus);

private:
    // Looks for the blank line in the part of m_head not yet scanned; once
    // found, what follows it moves to m_body.
    void SplitAtBlankLine();

    bool m_headerSent = false;
    std::string m_statusLine;
    // The stream up to and with its blank line: the module's header block.
    std::string m_head;
    // Where the first line that has no line feed yet starts in m_head.
    std::size_t m_scanFrom = 0;
    // Where the header lines end in m_head, once the blank line is in.
    std::optional<std::size_t> m_headerEnd;
    // Everything after the blank line, written straight here: the body is
    // copied once, from the module's buffer, and handed on as it is.
    std::string m_body;
};

// Exposed for tests: the header lines of a header block ("Name: value\r\n"...),
// dropping lines that are not of that form.
HeaderList ParseHeaderLines(std::string_view block);

} // namespace varnholt::host
