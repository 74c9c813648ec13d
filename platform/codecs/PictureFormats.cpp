/*
 * Ties each file extension to the function that opens its reader, through one constant table. A
 * path is cut down to its lower-cased extension, which is looked up by exact match. The row found
 * then opens a source as a PictureDecoder.
 */
#include "PictureFormats.h"

#include "BmpDecoder.h"
#include "GifDecoder.h"
#include "IconDecoder.h"
#include "PngDecoder.h"
#include "SysUtils.h"

#include <algorithm>
#include <array>

namespace {

std::unique_ptr<PictureDecoder> OpenBmp(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    return std::make_unique<BmpDecoder>(BmpDecoder::OpenFile(source, name, limits));
}

std::unique_ptr<PictureDecoder> OpenPng(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    return std::make_unique<PngDecoder>(source, name, limits);
}

std::unique_ptr<PictureDecoder> OpenGif(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    return std::make_unique<GifDecoder>(source, name, true, limits);
}

std::unique_ptr<PictureDecoder> OpenIcon(ByteSource& source, const std::string& name, const ReadLimits& limits)
{
    return std::make_unique<IconDecoder>(source, name, limits);
}

constexpr std::array kFormats = {
    PictureFormat{".bmp", OpenBmp},
    PictureFormat{".png", OpenPng},
    PictureFormat{".gif", OpenGif},
    PictureFormat{".ico", OpenIcon},
};

} // namespace

std::span<const PictureFormat> PictureFormats()
{
    return kFormats;
}

const PictureFormat* FormatOfExtension(std::string_view ext)
{
    const auto found =
        std::find_if(kFormats.begin(), kFormats.end(), [ext](const PictureFormat& f) { return f.extension == ext; });
    // The row lives in the constant table, so the pointer stays valid for the whole run and the
    // caller must not free it.
    return found == kFormats.end() ? nullptr : &*found;
}

const PictureFormat* DisplayFormatOf(std::string_view path)
{
    // For "a/X.PNG" the extension ".PNG" becomes ".png" and selects the second row.
    return FormatOfExtension(LowerCase(ExtractFileExt(path)));
}
