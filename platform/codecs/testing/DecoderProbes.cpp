/*
 * Forwards to members of the PNG and GIF readers, and reads a whole file into memory with one
 * ReadAt.
 */
#include "DecoderProbes.h"

#include "FileBytes.h"
#include "ReadFailures.h"

void ReadRowsThroughLibspng(PngDecoder& png, PixelSink& sink)
{
    png.ReadRowsThroughLibspng(sink);
}

void ReadFileValuesThroughLibspng(PngDecoder& png, FileValueSink& sink)
{
    png.ReadFileValuesThroughLibspng(sink);
}

TRect FrameRectOf(const GifDecoder& gif)
{
    return gif.FrameRect();
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& path)
{
    PictureFile file(path);
    return ReadNamed(path, [&] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
        // Cut to the count ReadAt returns, so a short read leaves no zero bytes at the end.
        bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
        return bytes;
    });
}
