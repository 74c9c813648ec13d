#pragma once
// Inflating a whole zlib stream two ways, for the tests and the fuzz target
// that hold the program's inflater to zlib's answer: zlib's own inflate,
// and ZlibStreamInflater handed its input and its room in pieces.

#include "ZlibStreamInflater.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

struct InflateOutcome {
    ZlibStreamInflater::Status status = ZlibStreamInflater::Status::Going;
    std::vector<std::uint8_t> out;
    std::size_t read = 0;      // bytes of the stream taken
    bool capped = false;       // stopped once `mostOutput` bytes were written
    std::string fault;         // the inflater broke its contract (empty: it kept it)
};

// zlib's inflate on all of `stream` at once, up to `mostOutput` bytes out.
InflateOutcome InflateWithZlib(std::span<const std::uint8_t> stream,
                               std::size_t mostOutput = std::numeric_limits<std::size_t>::max());

// ZlibStreamInflater over `library`, handed `stream` `inPiece` bytes at a
// time (the bytes not taken again) with `outPiece` bytes of room at a time,
// until the stream is over, everything has been taken and written, or
// `mostOutput` bytes are out. Taking or writing more than it was given, or
// making no progress with input and room, ends the run with a `fault`.
InflateOutcome InflateInPieces(InflateLibrary library, std::span<const std::uint8_t> stream, std::size_t inPiece,
                               std::size_t outPiece,
                               std::size_t mostOutput = std::numeric_limits<std::size_t>::max());
