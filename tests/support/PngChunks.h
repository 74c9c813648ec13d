#pragma once
// PNG streams in tests: where their chunks lie (walked by the reader's own
// chunk reader), chunks built or mended, and what libspng's own decoding
// makes of them.

#include "Encode.h"

#include <cstddef>
#include <string>
#include <vector>

class TBitmap;

struct PngChunk {
    std::size_t at; // of its length field
    std::size_t length;
    std::string type;
    std::size_t Data() const { return at + 8; }
    std::size_t Crc() const { return at + 8 + length; }
};

// Every chunk after the signature whose length and type are there, in
// order; the last one may be cut short.
std::vector<PngChunk> PngChunks(const Bytes& png);

// A whole chunk: length, type, data and its CRC.
Bytes PngChunkBytes(const std::string& type, const Bytes& data);

// Rewrites the CRC of the chunk at `at` (its length field) after its data
// has been changed.
void FixPngCrc(Bytes& png, std::size_t at);

// The stream with the first chunk of `type` holding `data` instead, its
// length and CRC to match.
Bytes WithPngChunk(const Bytes& png, const std::string& type, const Bytes& data);

// Decodes the stream (named "t.png") with all of the decoding left to
// libspng, the path interlaced files and every fault of the two-thread path
// take, into `out`. Throws the reader's Exception.
void DecodeThroughLibspng(const Bytes& png, TBitmap& out);
