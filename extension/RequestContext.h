// The per-request context handed to every handler and page operation. It
// refers to the web server's request block and owns the request's page
// stream.
#pragma once

#include "extension/PageStream.h"
#include "platform/isapi/Isapi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CRequestContext
{
public:
    explicit CRequestContext(EXTENSION_CONTROL_BLOCK& ecb) : m_requestBlock(ecb) {}
    CRequestContext(const CRequestContext&) = delete;
    CRequestContext& operator=(const CRequestContext&) = delete;
    virtual ~CRequestContext() = default;

    EXTENSION_CONTROL_BLOCK& RequestBlock() const { return m_requestBlock; }

    // Appends text without its terminating zero. Writes nothing without a
    // page stream or for a null text. Returns the context so writes chain.
    CRequestContext& Write(const char* text);
    CRequestContext& Write(std::string_view text);
    CRequestContext& Write(const std::string& text) { return Write(std::string_view(text)); }

    // Empties the page stream, the header part included.
    void ResetStream();

    CPageStream* Stream() const { return m_pageStream.get(); }
    void SetStream(std::unique_ptr<CPageStream> stream) { m_pageStream = std::move(stream); }

    std::uint32_t HeaderEnd = 0;
    std::uint32_t BytesReceived = 0;

private:
    EXTENSION_CONTROL_BLOCK& m_requestBlock;
    std::unique_ptr<CPageStream> m_pageStream;
};
