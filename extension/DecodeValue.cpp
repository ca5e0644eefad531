/*
 * Turns a form-encoded value back into its bytes, inside the buffer it arrived in. One loop does
 * the decoding and tells whether a zero byte cut the value short: DecodeValue ignores that and
 * returns the shortened value, while DecodeRequestValue returns nothing. The result is a view into
 * the caller's buffer, which must outlive it.
 */
#include "extension/DecodeValue.h"

#include <cstring>

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes [begin, end) in place; stops at a decoded zero byte and reports it.
struct CDecoded
{
    std::string_view value;
    bool endedAtZero;
};

CDecoded Decode(char* begin, char* end)
{
    // out never passes in, because at least one byte is read for each byte written, so no unread
    // byte is overwritten.
    char* out = begin;
    bool endedAtZero = false;
    for (char* in = begin; in < end;)
    {
        char decoded;
        if (*in == '+')
        {
            decoded = ' ';
            ++in;
        }
        else if (*in != '%')
        {
            decoded = *in++;
        }
        else if (in + 1 == end || (HexDigit(in[1]) >= 0 && in + 2 == end))
        {
            // A cut-off escape at the end of the text ends the value.
            *out++ = '?';
            break;
        }
        else if (HexDigit(in[1]) < 0)
        {
            // The byte after the percent sign is dropped with it: "%G1" becomes "?1".
            decoded = '?';
            in += 2;
        }
        else if (HexDigit(in[2]) < 0)
        {
            decoded = '?';
            in += 3;
        }
        else
        {
            decoded = static_cast<char>(HexDigit(in[1]) * 16 + HexDigit(in[2]));
            in += 3;
        }
        if (decoded == '\0')
        {
            endedAtZero = true;
            break;
        }
        *out++ = decoded;
    }
    // A value that did not shrink fills the whole range; no zero is written then, because end is
    // not part of the range.
    if (out < end)
        *out = '\0';
    return {std::string_view(begin, static_cast<std::size_t>(out - begin)), endedAtZero};
}
} // namespace

std::string_view DecodeValue(char* begin, char* end)
{
    return Decode(begin, end).value;
}

std::optional<std::string_view> DecodeRequestValue(char* begin, char* end)
{
    const CDecoded decoded = Decode(begin, end);
    if (decoded.endedAtZero)
        return std::nullopt;
    return decoded.value;
}

std::string_view DecodeValue(char* text)
{
    return DecodeValue(text, text + std::strlen(text));
}
