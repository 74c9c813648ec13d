// The BMP reader on arbitrary bytes: it must either deliver every pixel of
// the picture its headers announce, or throw an Exception.

#include "BmpDecoder.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "PictureCheck.h"

#include <cstdint>
#include <span>

namespace {

// An RLE file of a few bytes may legally describe hundreds of millions of
// pixels; decoding those takes seconds and teaches the fuzzer nothing (the
// viewer's own limit is covered by the tests). The reader refuses more than
// this.
constexpr ReadLimits kFuzzLimits{std::uint64_t(1) << 16};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemorySource source(std::span<const std::uint8_t>(data, size));
    try {
        BmpDecoder bmp = BmpDecoder::OpenFile(source, "fuzz.bmp", kFuzzLimits);
        ReadAndCheck(bmp);
    } catch (const Exception&) {
    }
    return 0;
}
