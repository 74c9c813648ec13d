#include "Display.h"

#include "Backdrop.h"
#include "BmpReader.h"
#include "Composer.h"
#include "FileBytes.h"
#include "GifImage.h"
#include "Icon.h"
#include "PngImage.h"
#include "Readers.h"
#include "Transparency.h"

#include <exception>
#include <memory>

namespace {

// Draws what `read` delivers onto a new backdrop of width × height and hands
// the result to the area once every pixel has come. The texture is read
// anew before the first pixel and dropped afterwards; its failure counts
// only once the picture has been read whole, since a picture that cannot be
// read leaves the area as it was whatever the texture.
template <class Read>
void Compose(TPictureArea& Image, const std::string& path, const std::string& texturePath, int width, int height,
             TDrawing drawing, Read&& read)
{
    std::unique_ptr<TBitmap> texture = std::make_unique<TBitmap>();
    std::exception_ptr textureFailure;
    try {
        texture->LoadFromFile(texturePath);
    } catch (const Exception&) {
        textureFailure = std::current_exception();
        texture.reset();
    }
    std::unique_ptr<TBitmap> composed;
    ReadNamed(path, [&] {
        Composer composer(width, height, texture.get(), drawing);
        read(composer);
        composed = composer.Finish();
    });
    texture.reset();

    Image.Picture().Assign(nullptr);
    Image.Picture().Assign(std::move(composed));
    Image.SetCenter(true);
    if (textureFailure)
        std::rethrow_exception(textureFailure);
}

void ShowBitmap(TPictureArea& Image, const std::string& path, const std::function<bool()>& colourKey,
                const std::string& texturePath)
{
    PictureFile file(path);
    std::unique_ptr<BmpDecoder> bitmap;
    bool alpha = false;
    ReadNamed(path, [&] {
        bitmap = std::make_unique<BmpDecoder>(BmpDecoder::OpenFile(file, path));
        alpha = DetectAlpha(*bitmap);
    });
    const TDrawing drawing = alpha ? TDrawing::Straight : colourKey() ? TDrawing::Keyed : TDrawing::Copy;
    Compose(Image, path, texturePath, bitmap->Width(), bitmap->Height(), drawing,
            [&](PixelSink& sink) { bitmap->ReadRows(sink); });
}

void ShowPng(TPictureArea& Image, const std::string& path, const std::string& texturePath)
{
    PictureFile file(path);
    std::unique_ptr<PngDecoder> png;
    ReadNamed(path, [&] { png = std::make_unique<PngDecoder>(file, path); });
    const TDrawing drawing = png->Transparency() == TPngTransparency::None ? TDrawing::Copy : TDrawing::Straight;
    Compose(Image, path, texturePath, png->Width(), png->Height(), drawing,
            [&](PixelSink& sink) { png->ReadRows(sink); });
}

void ShowGif(TPictureArea& Image, const std::string& path, const std::string& texturePath)
{
    // Transparency on and animation off, as the reader is created by
    // default: the first image's transparent colour shows the backdrop.
    PictureFile file(path);
    std::unique_ptr<GifDecoder> gif;
    ReadNamed(path, [&] { gif = std::make_unique<GifDecoder>(file, path, true); });
    Compose(Image, path, texturePath, gif->Width(), gif->Height(), TDrawing::Premultiplied,
            [&](PixelSink& sink) { gif->ReadScreen(sink); });
}

void ShowIcon(TPictureArea& Image, const std::string& path, const std::string& texturePath)
{
    // Converted to a 32-bit bitmap with alpha, as drawn onto black: drawn
    // blended by its alpha.
    PictureFile file(path);
    std::unique_ptr<IconDecoder> icon;
    ReadNamed(path, [&] { icon = std::make_unique<IconDecoder>(file, path); });
    Compose(Image, path, texturePath, icon->Width(), icon->Height(), TDrawing::Straight,
            [&](PixelSink& sink) { icon->ReadRows(sink); });
}

} // namespace

void ShowPicture(TPictureArea& Image, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey, const std::string& texturePath)
{
    if (ext == ".bmp")
        ShowBitmap(Image, path, colourKey, texturePath);
    else if (ext == ".png")
        ShowPng(Image, path, texturePath);
    else if (ext == ".gif")
        ShowGif(Image, path, texturePath);
    else if (ext == ".ico")
        ShowIcon(Image, path, texturePath);
}

void ShowPicture(TPictureArea& Image, const std::string& fileDir, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey)
{
    ShowPicture(Image, path, ext, colourKey, fileDir + TextureFileName);
}
