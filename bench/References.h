#pragma once
// What the figures are divided by: the work any viewer of the same file has
// to do, done the plain way with the same libraries.

#include "Encode.h"

#include <cstddef>
#include <string>

// Reads the file and decodes it with libspng to RGBA8 into freshly allocated
// memory. Returns the decoded size. Throws Exception on failure.
std::size_t SpngDecodeRgba8(const std::string& path);

// The PNG stream's image data: its IDAT chunks' contents joined.
Bytes IdatStream(const Bytes& png);

// Inflates a zlib stream through one small reused buffer (so that memory
// traffic adds nothing): the floor of any decoder on zlib. Returns the
// inflated size. Throws Exception on failure.
std::size_t Inflate(const Bytes& zlibStream);

// The same with ISA-L's inflate, streaming, as it is called on its own
// (isal_inflate, the zlib wrapper and its checksum checked by ISA-L).
// Throws Exception on failure, and where the build has no ISA-L.
std::size_t IsalInflate(const Bytes& zlibStream);
