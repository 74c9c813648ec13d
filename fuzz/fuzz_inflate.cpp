// zlib against every inflater of the build (ISA-L's and zlib's own, behind
// ZlibStreamInflater), on arbitrary zlib streams and on streams zlib's
// deflate makes of arbitrary data. The first byte says which, and how the
// input and the output are cut into pieces:
//   bit 0      0: the rest is a zlib stream (the corpus holds the image data
//              of the PNG corpus); 1: the rest, after one more byte that
//              chooses deflate's settings, is data to deflate
//   bits 1-3   the size of the pieces of input
//   bits 4-6   the size of the pieces of output
// On a stream zlib ends, every inflater ends it at the same byte with the
// same bytes; none ends a stream zlib does not. On a stream deflate made,
// cut short anywhere, none refuses what is there.

#include "InflateProbes.h"
#include "ZlibStreamInflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using Status = ZlibStreamInflater::Status;

// Output beyond this is not compared: a few bytes of input can stand for a
// great deal of it.
constexpr std::size_t kMostOutput = std::size_t(4) << 20;

constexpr std::size_t kInPieces[8] = {1, 2, 3, 7, 64, 1000, 65536, std::size_t(1) << 30};
constexpr std::size_t kOutPieces[8] = {1, 5, 258, 4096, 32768, 32769, 65536, std::size_t(1) << 20};

// zlib's answer, and ours in pieces, up to kMostOutput; an inflater that
// breaks its contract (takes or writes more than it was given, or makes no
// progress) is a crash.
InflateOutcome Zlib(std::span<const std::uint8_t> stream)
{
    return InflateWithZlib(stream, kMostOutput);
}

InflateOutcome Ours(InflateLibrary library, std::span<const std::uint8_t> stream, std::size_t inPiece,
                    std::size_t outPiece)
{
    InflateOutcome o = InflateInPieces(library, stream, inPiece, outPiece, kMostOutput);
    if (!o.fault.empty())
        std::abort();
    return o;
}

bool SamePrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin());
}

void CheckAgainstZlib(std::span<const std::uint8_t> stream, std::size_t inPiece, std::size_t outPiece,
                      bool deflated)
{
    const InflateOutcome zlib = Zlib(stream);
    for (const InflateLibrary library : {InflateLibrary::Zlib, InflateLibrary::Isal}) {
        if (!InflateLibraryBuilt(library))
            continue;
        const InflateOutcome ours = Ours(library, stream, inPiece, outPiece);
        if (!SamePrefix(ours.out, zlib.out) && (zlib.status != Status::Refused || deflated))
            std::abort();
        if (zlib.capped || ours.capped)
            continue;
        if ((zlib.status == Status::Ended) != (ours.status == Status::Ended))
            std::abort();
        if (zlib.status == Status::Ended && (ours.read != zlib.read || ours.out != zlib.out))
            std::abort();
        // What deflate made, cut short, is going on as far as anyone knows.
        if (deflated && zlib.status == Status::Going && ours.status != Status::Going)
            std::abort();
    }
}

// zlib's deflate of `data` with settings from `choice`: level, strategy,
// memory level, and a flush (of one kind or another) every so often.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data, std::uint8_t choice)
{
    static constexpr int Strategies[4] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_FIXED};
    static constexpr int Flushes[4] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK};
    z_stream z{};
    if (deflateInit2(&z, choice % 10, Z_DEFLATED, 15, 1 + (choice >> 4) % 9, Strategies[(choice >> 2) % 4]) != Z_OK)
        std::abort();
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())) + 5 * (data.size() / 7 + 1) + 64);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const std::size_t step = 1 + data.size() / 3 + (choice & 7);
    for (std::size_t at = 0;; at += step) {
        const std::size_t n = std::min(step, data.size() - std::min(at, data.size()));
        z.next_in = const_cast<Bytef*>(data.data() + std::min(at, data.size()));
        z.avail_in = uInt(n);
        const bool last = at + n >= data.size();
        if (deflate(&z, last ? Z_FINISH : Flushes[(choice >> 6) % 4]) == Z_STREAM_ERROR)
            std::abort();
        if (last)
            break;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t how = data[0];
    const std::size_t inPiece = kInPieces[(how >> 1) & 7], outPiece = kOutPieces[(how >> 4) & 7];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((how & 1) == 0) {
        CheckAgainstZlib(rest, inPiece, outPiece, false);
        return 0;
    }
    if (rest.empty())
        return 0;
    const std::vector<std::uint8_t> stream = Deflate(rest.subspan(1), rest[0]);
    CheckAgainstZlib(stream, inPiece, outPiece, true);
    // And cut short where the data's last byte says.
    const std::size_t cut = rest.size() > 1 ? rest.back() * stream.size() / 256 : stream.size() / 2;
    CheckAgainstZlib(std::span<const std::uint8_t>(stream.data(), cut), inPiece, outPiece, true);
    return 0;
}
