#pragma once
// Ways into the readers that only their tests, fuzz targets and benchmarks
// take: the slower paths that the fast ones must agree with, and facts the
// readers keep to themselves. The viewer's own code never includes this.

#include "FileValues.h"
#include "GifDecoder.h"
#include "PixelSink.h"
#include "PixelTypes.h"
#include "PngDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

// What PngDecoder::ReadRows gives, all of it done by libspng on this thread
// (what ReadRows falls back to, and what it must agree with).
void ReadRowsThroughLibspng(PngDecoder& png, PixelSink& sink);
// What PngDecoder::ReadFileValues gives, all of it done by libspng.
void ReadFileValuesThroughLibspng(PngDecoder& png, FileValueSink& sink);

// The first image's place on a GIF's screen, clipped to the screen.
TRect FrameRectOf(const GifDecoder& gif);

// The file's bytes, checked as PictureFile checks them.
std::vector<std::uint8_t> ReadPictureFile(const std::string& path);
