// The icon reader on arbitrary bytes: it must either choose an entry and
// deliver every pixel of it, or throw an Exception.

#include "Exceptions.h"
#include "FileBytes.h"
#include "IconDecoder.h"
#include "PictureCheck.h"

#include <cstdint>
#include <span>

namespace {
// Chosen entries of more pixels are refused (see fuzz_png.cpp).
constexpr ReadLimits kFuzzLimits{std::uint64_t(1) << 20};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemorySource source(std::span<const std::uint8_t>(data, size));
    try {
        IconDecoder icon(source, "fuzz.ico", kFuzzLimits);
        ReadAndCheck(icon);
    } catch (const Exception&) {
    }
    return 0;
}
