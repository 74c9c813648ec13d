/*
 * Runs a zlib stream through two inflaters and records each result as an InflateOutcome, so that
 * the two can be compared. Both loops append each round's output from a reused buffer until the
 * stream ends or is refused, the cap is reached or the input runs out. Only the piecewise loop
 * checks the inflater's own counts and can set a fault.
 */
#include "InflateProbes.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

using Status = ZlibStreamInflater::Status;

InflateOutcome InflateWithZlib(std::span<const std::uint8_t> stream, std::size_t mostOutput)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("inflateInit failed");
    InflateOutcome o;
    std::uint8_t none = 0;
    z.next_in = stream.empty() ? &none : const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int rc = Z_OK;
    std::vector<std::uint8_t> room(65536);
    while (rc == Z_OK && !o.capped) {
        z.next_out = room.data();
        z.avail_out = uInt(room.size());
        rc = inflate(&z, Z_NO_FLUSH);
        o.out.insert(o.out.end(), room.begin(), room.end() - std::ptrdiff_t(z.avail_out));
        // Tested after a whole round is appended, so the output can pass the cap: a cap of 1 can
        // give 65536 bytes.
        o.capped = o.out.size() >= mostOutput;
        if (z.avail_out > 0 && rc == Z_OK)
            break;
    }
    // Z_BUF_ERROR says only that no progress was possible, as when a cut-off stream's output
    // exactly filled the last buffer, so it counts as Going; Z_NEED_DICT counts as Refused.
    o.status = rc == Z_STREAM_END ? Status::Ended : rc == Z_OK || rc == Z_BUF_ERROR ? Status::Going : Status::Refused;
    o.read = stream.size() - z.avail_in;
    inflateEnd(&z);
    return o;
}

InflateOutcome InflateInPieces(InflateLibrary library, std::span<const std::uint8_t> stream, std::size_t inPiece,
                               std::size_t outPiece, std::size_t mostOutput)
{
    ZlibStreamInflater inflater(library);
    InflateOutcome o;
    std::vector<std::uint8_t> room(outPiece);
    while (!o.capped) {
        const std::size_t n = std::min(inPiece, stream.size() - o.read);
        const ZlibStreamInflater::Step step = inflater.Inflate(stream.subspan(o.read, n), room);
        if (step.read > n || step.written > room.size()) {
            o.fault = "took or wrote more than it was given";
            return o;
        }
        o.read += step.read;
        o.out.insert(o.out.end(), room.begin(), room.begin() + std::ptrdiff_t(step.written));
        o.status = step.status;
        o.capped = o.out.size() >= mostOutput;
        if (step.status != Status::Going)
            break;
        // A full buffer may leave output pending, so the loop goes on with empty input until a
        // call leaves room.
        const bool everything = o.read == stream.size();
        if (everything && step.written < room.size())
            break;
        if (!everything && step.read == 0 && step.written == 0) {
            o.fault = "no progress with " + std::to_string(n) + " bytes of input and " + std::to_string(room.size()) +
                      " of room";
            return o;
        }
    }
    return o;
}
