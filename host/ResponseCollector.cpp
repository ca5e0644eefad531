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

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsCleanValue(const std::string& value)
{
    for (unsigned char c : value)
    {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// What follows "NNN " in a valid status line; "" when it holds a control
// character, which would end the status line early.
std::string ReasonOf(const std::string& statusLine)
{
    const std::string reason = statusLine.size() > 4 ? Trim(statusLine.substr(4)) : "";
    return IsCleanValue(reason) ? reason : "";
}

// Where the header block ends (the blank line) and where the body begins.
struct CSplit
{
    std::size_t headerEnd;
    std::size_t bodyStart;
};

std::optional<CSplit> FindBlankLine(const std::string& stream)
{
    std::size_t lineStart = 0;
    while (lineStart < stream.size())
    {
        const auto newline = stream.find('\n', lineStart);
        if (newline == std::string::npos)
            return std::nullopt;
        std::size_t lineEnd = newline;
        if (lineEnd > lineStart && stream[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd == lineStart)
            return CSplit{lineStart, newline + 1};
        lineStart = newline + 1;
    }
    return std::nullopt;
}

} // namespace

HeaderList ParseHeaderLines(const std::string& block)
{
    HeaderList headers;
    std::size_t lineStart = 0;
    while (lineStart < block.size())
    {
        auto newline = block.find('\n', lineStart);
        if (newline == std::string::npos)
            newline = block.size();
        std::string line = block.substr(lineStart, newline - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lineStart = newline + 1;

        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string name = line.substr(0, colon);
        bool goodName = true;
        for (char c : name)
            goodName = goodName && IsTokenChar(c);
        const std::string value = Trim(line.substr(colon + 1));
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
    m_statusLine = statusLine ? statusLine : "";
    if (headerText)
        m_stream.insert(0, headerText);
    return true;
}

void CResponseCollector::Write(const void* bytes, std::size_t count)
{
    m_stream.append(static_cast<const char*>(bytes), count);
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
        response.status = IsStatus(fallbackStatus) ? fallbackStatus : 200;
    }

    if (const auto split = FindBlankLine(m_stream))
    {
        response.headers = ParseHeaderLines(m_stream.substr(0, split->headerEnd));
        // The body is most of the stream: hand the stream itself on.
        response.body = std::move(m_stream);
        response.body.erase(0, split->bodyStart);
    }
    else
    {
        response.headers = ParseHeaderLines(m_stream);
    }
    return response;
}

} // namespace varnholt::host
