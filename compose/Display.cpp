#include "Display.h"

#include "BmpReader.h"
#include "Composer.h"
#include "FileBytes.h"
#include "GifImage.h"
#include "Icon.h"
#include "ImageList.h"
#include "PngImage.h"
#include "Readers.h"
#include "Transparency.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

// Draws what `read` delivers onto a new backdrop of width × height and hands
// the result to the area once every pixel has come. The texture is read
// anew before the first pixel and dropped afterwards; its failure counts
// only once the picture has been read whole, since a picture that cannot be
// read leaves the area as it was whatever the texture.
//
// Returns the colour the colour key made transparent, if it was applied.
template <class Read>
std::optional<std::array<std::uint8_t, 3>> Compose(TPictureArea& Image, const std::string& path,
                                                   const std::string& texturePath, int width, int height,
                                                   TDrawing drawing, Read&& read)
{
    std::unique_ptr<TBitmap> texture = std::make_unique<TBitmap>();
    std::exception_ptr textureFailure;
    try {
        ReadNamed(texturePath, [&] { texture->LoadFromFile(texturePath); });
    } catch (const Exception&) {
        textureFailure = std::current_exception();
        texture.reset();
    }
    std::unique_ptr<TBitmap> composed;
    std::optional<std::array<std::uint8_t, 3>> key;
    ReadNamed(path, [&] {
        Composer composer(width, height, texture.get(), drawing);
        read(composer);
        composed = composer.Finish();
        key = composer.KeyColour();
    });
    texture.reset();

    Image.Picture().Assign(nullptr);
    Image.Picture().Assign(std::move(composed));
    Image.SetCenter(true);
    if (textureFailure)
        std::rethrow_exception(textureFailure);
    return key;
}

std::string Rgb(const std::array<std::uint8_t, 3>& bgr)
{
    std::string text = "(";
    text.append(std::to_string(bgr[2])).append(", ").append(std::to_string(bgr[1])).append(", ");
    return text.append(std::to_string(bgr[0])).append(")");
}

TShownPicture ShowBitmap(TPictureArea& Image, const std::string& path, const std::function<bool()>& colourKey,
                         const std::string& texturePath, const TReadLimits& limits)
{
    PictureFile file(path);
    std::unique_ptr<BmpDecoder> bitmap;
    bool alpha = false;
    ReadNamed(path, [&] {
        bitmap = std::make_unique<BmpDecoder>(BmpDecoder::OpenFile(file, path, limits));
        alpha = DetectAlpha(*bitmap);
    });
    const TDrawing drawing = alpha ? TDrawing::Straight : colourKey() ? TDrawing::Keyed : TDrawing::Copy;
    const auto key = Compose(Image, path, texturePath, bitmap->Width(), bitmap->Height(), drawing,
                             [&](PixelSink& sink) { bitmap->ReadRows(sink); });
    std::string how = std::to_string(bitmap->BitCount()) + "-bit bitmap: ";
    if (alpha)
        how += "alpha channel";
    else if (key)
        how += "colour key " + Rgb(*key);
    else
        how += bitmap->PixelFormat() == pf32bit ? "opaque (the fourth byte is 0 throughout)" : "opaque";
    return {bitmap->Width(), bitmap->Height(), how};
}

std::string PngTransparencyText(TPngTransparency transparency)
{
    switch (transparency) {
    case TPngTransparency::None:
        return "opaque";
    case TPngTransparency::Colour:
        return "one transparent colour";
    case TPngTransparency::Alpha:
        break;
    }
    return "alpha channel";
}

TShownPicture ShowPng(TPictureArea& Image, const std::string& path, const std::string& texturePath,
                      const TReadLimits& limits)
{
    PictureFile file(path);
    std::unique_ptr<PngDecoder> png;
    ReadNamed(path, [&] { png = std::make_unique<PngDecoder>(file, path, limits); });
    const TDrawing drawing = png->Transparency() == TPngTransparency::None ? TDrawing::Copy : TDrawing::Straight;
    Compose(Image, path, texturePath, png->Width(), png->Height(), drawing,
            [&](PixelSink& sink) { png->ReadRows(sink); });
    return {png->Width(), png->Height(), "PNG: " + PngTransparencyText(png->Transparency())};
}

TShownPicture ShowGif(TPictureArea& Image, const std::string& path, const std::string& texturePath,
                      const TReadLimits& limits)
{
    // Transparency on and animation off, as the reader is created by
    // default: the first image's transparent colour shows the backdrop.
    PictureFile file(path);
    std::unique_ptr<GifDecoder> gif;
    ReadNamed(path, [&] { gif = std::make_unique<GifDecoder>(file, path, true, limits); });
    Compose(Image, path, texturePath, gif->Width(), gif->Height(), TDrawing::Premultiplied,
            [&](PixelSink& sink) { gif->ReadScreen(sink); });
    const std::optional<int> index = gif->TransparentIndex();
    std::string how = index ? "GIF: transparent colour index " + std::to_string(*index) : "GIF: no transparent colour";
    if (gif->FrameRect() != TRect{0, 0, gif->Width(), gif->Height()})
        how += "; the screen around the first image is transparent";
    return {gif->Width(), gif->Height(), how};
}

TShownPicture ShowIcon(TPictureArea& Image, const std::string& path, const std::string& texturePath,
                       const TReadLimits& limits)
{
    // Converted to a 32-bit bitmap with alpha, as drawn onto black: drawn
    // blended by its alpha.
    PictureFile file(path);
    std::unique_ptr<IconDecoder> icon;
    ReadNamed(path, [&] { icon = std::make_unique<IconDecoder>(file, path, limits); });
    Compose(Image, path, texturePath, icon->Width(), icon->Height(), TDrawing::Straight,
            [&](PixelSink& sink) { icon->ReadRows(sink); });
    const TIconEntryFacts entry = icon->Chosen();
    std::string how = "icon: " + std::to_string(icon->Width()) + " \u00D7 " + std::to_string(icon->Height()) +
                      " entry, ";
    if (entry.Png)
        how += "PNG, " + PngTransparencyText(entry.PngTransparency);
    else
        how += std::to_string(entry.BitCount) + " bits, " + (entry.OwnAlpha ? "alpha channel" : "AND mask");
    return {icon->Width(), icon->Height(), how};
}

} // namespace

std::optional<TShownPicture> ShowPicture(TPictureArea& Image, const std::string& path, const std::string& ext,
                                         const std::function<bool()>& colourKey, const std::string& texturePath,
                                         const TReadLimits& limits)
{
    switch (PictureKindOf(ext)) {
    case TPictureKind::Bitmap:
        return ShowBitmap(Image, path, colourKey, texturePath, limits);
    case TPictureKind::Png:
        return ShowPng(Image, path, texturePath, limits);
    case TPictureKind::Gif:
        return ShowGif(Image, path, texturePath, limits);
    case TPictureKind::Icon:
        return ShowIcon(Image, path, texturePath, limits);
    case TPictureKind::None:
        break;
    }
    return std::nullopt;
}
