#pragma once
// The common kind of PNG file decoded on two threads: one reads the file,
// checks its chunks' CRCs and inflates the image data, the other undoes the
// row filters and hands the rows over, so that the picture takes little more
// than inflating its data does. Only files that libspng would read the same
// way are taken: 8 bits per sample, RGB or RGBA, not interlaced, with
// nothing but image data between the header and the end; anything else, and
// any fault at all, is left to libspng (which then says what is wrong).

#include "FileBytes.h"
#include "PictureSink.h"

#include <cstdint>

struct PngPipelineHeader {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 (RGB) or 4 (RGBA)
};

// True when the file was decoded whole: every pixel was delivered as
// straight B,G,R,A (alpha 255 for RGB), every chunk's CRC and the image
// data's checksum are right, and the file holds its IEND chunk whole. False
// when the file is not of that kind or anything failed; rows may have been
// delivered then, and must all be delivered again.
bool DecodePngPipelined(ByteSource& source, const PngPipelineHeader& header, PixelSink& sink);
