#pragma once
// Files a viewer meets in the wild that no reader can show: empty, random,
// cut short, misnamed, lying about their size or layout. The headless, the
// window and the render tool tests run the same table, so that every way of
// showing a picture refuses the same files the same way.

#include "Encode.h"

#include <string>
#include <vector>

struct HostileFile {
    std::string rule;  // what the file is, for failure messages
    std::string name;  // file name, extension included
    Bytes bytes;
};

// Every hostile file, each refused by its reader with an Exception.
std::vector<HostileFile> HostileFiles();

// Small, valid files of each reader (BMP plain and RLE, PNG RGBA and
// interlaced palette, GIF with transparency, ICO with a DIB and a PNG
// image), for cutting short.
std::vector<HostileFile> ReaderFixtures();

// The fixtures cut at a few telling lengths (one byte, inside the header,
// half), as hostile files.
std::vector<HostileFile> TruncatedFixtures();

// An icon whose directory really holds 65535 entries, all naming one 1 × 1
// image: a valid file, about 1 MiB.
Bytes FullIconDirectory();

// A GIF of one width × height image on a screen of its size whose image data
// is nothing but clear codes, in `blocks` full sub-blocks (256 bytes each),
// with no terminator and no trailer: no pixel ever comes out of it.
Bytes GifOfClearCodes(int width, int height, std::size_t blocks);
