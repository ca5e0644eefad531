// Value decoding: never reads or writes outside the value, never grows it,
// and the result holds no zero byte.
#include "extension/DecodeValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<char[]> text(new char[size]);
    std::memcpy(text.get(), data, size);
    const std::string_view decoded = DecodeValue(text.get(), text.get() + size);
    if (decoded.data() != text.get() || decoded.size() > size)
        std::abort();
    if (decoded.find('\0') != std::string_view::npos)
        std::abort();
    return 0;
}
