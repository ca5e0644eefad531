/*
 * Rebuilds one response from the pieces a module sends in any sizes. SendHeader and Write feed a
 * single stream, which SplitAtBlankLine cuts into m_head and m_body; as long as m_headerEnd is
 * empty, m_body is empty too and Write has to go on looking for the blank line. Finish parses what
 * was gathered and moves the body out, so it comes last.
 */
#include "host/ResponseCollector.h"

#include <cctype>
#include <cstring>

namespace varnholt::host
{

namespace
{

bool IsStatus(unsigned status)
{
    return status >= 100 && status <= 599;
}

// Takes three digits followed by a blank or the end: "200" and "200 OK" give 200, "2000" fails on
// its fourth character and "099" on the range.
std::optional<unsigned> ParseStatusLine(const std::string& line)
{
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])))
        return std::nullopt;
    if (line.size() > 3 && line[3] != ' ')
        return std::nullopt;
    const unsigned status = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!IsStatus(status))
        return std::nullopt;
    return status;
}

bool IsTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c);
}

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsCleanValue(std::string_view value)
{
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass; as negative chars they would
    // count as control characters.
    for (unsigned char c : value)
    {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// What follows "NNN " in a valid status line; "" when it holds a control
// character, which would end the status line early.
std::string ReasonOf(std::string_view statusLine)
{
    const std::string_view reason =
        statusLine.size() > 4 ? Trim(statusLine.substr(4)) : std::string_view();
    return IsCleanValue(reason) ? std::string(reason) : std::string();
}

} // namespace

HeaderList ParseHeaderLines(std::string_view block)
{
    HeaderList headers;
    std::size_t lineStart = 0;
    while (lineStart < block.size())
    {
        auto newline = block.find('\n', lineStart);
        // A last line without a line feed still counts; lineStart then moves past the end and the
        // loop stops.
        if (newline == std::string_view::npos)
            newline = block.size();
        std::string_view line = block.substr(lineStart, newline - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lineStart = newline + 1;

        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        const std::string_view name = line.substr(0, colon);
        bool goodName = true;
        // A blank before the colon fails here, so "Name : x" is dropped while the lines around it
        // stay.
        for (char c : name)
            goodName = goodName && IsTokenChar(c);
        const std::string_view value = Trim(line.substr(colon + 1));
        if (goodName && IsCleanValue(value))
            headers.emplace_back(name, value);
    }
    return headers;
}

bool CResponseCollector::SendHeader(const char* statusLine, const char* headerText)
{
    if (m_headerSent)
        return false;
    m_headerSent = true;
    // A null status line becomes "", which Finish cannot parse: it then returns null although
    // something was sent.
    m_statusLine = statusLine ? statusLine : "";
    if (!headerText || !*headerText)
        return true;
    // The header text goes before anything written already: the stream is
    // split again from its start.
    std::string stream = headerText;
    // Head and body together are the stream as written, because the split leaves the blank line in
    // m_head. If "A: 1\n\nhi" was written first and the header text is "B: 2\r\n\r\n", all of "A:
    // 1\n\nhi" becomes body.
    stream += m_head;
    stream += m_body;
    m_head = std::move(stream);
    m_body.clear();
    m_scanFrom = 0;
    m_headerEnd.reset();
    SplitAtBlankLine();
    return true;
}

void CResponseCollector::Write(const void* bytes, std::size_t count)
{
    const char* text = static_cast<const char*>(bytes);
    if (m_headerEnd)
    {
        m_body.append(text, count);
        return;
    }
    m_head.append(text, count);
    SplitAtBlankLine();
}

// m_scanFrom stays at the start of an unfinished line, so a "\r" and "\n" that arrive in separate
// writes are still seen as one line end. For "A: 1\r\n\r\nhi" the first line ends with m_scanFrom
// at 6; the next is blank, so m_headerEnd is 6, m_scanFrom 8 and the body "hi".
void CResponseCollector::SplitAtBlankLine()
{
    while (!m_headerEnd)
    {
        const auto newline = m_head.find('\n', m_scanFrom);
        if (newline == std::string::npos)
            return;
        std::size_t lineEnd = newline;
        if (lineEnd > m_scanFrom && m_head[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd == m_scanFrom)
            m_headerEnd = m_scanFrom;
        m_scanFrom = newline + 1;
    }
    // What was written after the blank line in the same piece is body.
    m_body.assign(m_head, m_scanFrom);
    // Only after the copy above, which still needs the tail of m_head.
    m_head.resize(m_scanFrom);
}

std::optional<CHttpResponse> CResponseCollector::Finish(unsigned fallbackStatus)
{
    if (!AnythingSent())
        return std::nullopt;
    CHttpResponse response;
    if (m_headerSent)
    {
        const auto status = ParseStatusLine(m_statusLine);
        if (!status)
            return std::nullopt;
        response.status = *status;
        response.reason = ReasonOf(m_statusLine);
    }
    else
    {
        // A module that wrote without a status line and left 0 in the block gets 200.
        response.status = IsStatus(fallbackStatus) ? fallbackStatus : 200;
    }
    response.headers =
        ParseHeaderLines(std::string_view(m_head).substr(0, m_headerEnd.value_or(m_head.size())));
    response.body = std::move(m_body);
    return response;
}

} // namespace varnholt::host
