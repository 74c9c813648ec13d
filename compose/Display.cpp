#include "Display.h"

#include "Backdrop.h"
#include "GifImage.h"
#include "Icon.h"
#include "PngImage.h"
#include "Transparency.h"

#include <memory>

namespace {

void ShowBitmap(TPictureArea& Image, const std::string& texturePath, const std::string& path,
                const std::function<bool()>& colourKey)
{
    const auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    if (!DetectAlpha(*bitmap) && colourKey())
        ApplyColourKey(*bitmap);
    DrawBackgroundFrom(Image, texturePath, bitmap->Width(), bitmap->Height());
    Image.Canvas().Draw(0, 0, *bitmap);
}

void ShowPng(TPictureArea& Image, const std::string& texturePath, const std::string& path)
{
    const auto png = std::make_unique<TPngImage>();
    png->LoadFromFile(path);
    DrawBackgroundFrom(Image, texturePath, png->Width(), png->Height());
    Image.Canvas().Draw(0, 0, *png);
}

void ShowGif(TPictureArea& Image, const std::string& texturePath, const std::string& path)
{
    const auto gif = std::make_unique<TGIFImage>();
    gif->SetTransparent(true);
    gif->SetAnimate(false);
    gif->LoadFromFile(path);
    DrawBackgroundFrom(Image, texturePath, gif->Width(), gif->Height());
    Image.Canvas().Draw(0, 0, *gif);
}

void ShowIcon(TPictureArea& Image, const std::string& texturePath, const std::string& path)
{
    const auto bitmap = std::make_unique<TBitmap>();
    const auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(path);
    bitmap->Assign(*icon);
    DrawBackgroundFrom(Image, texturePath, bitmap->Width(), bitmap->Height());
    Image.Canvas().Draw(0, 0, *bitmap);
}

} // namespace

void ShowPicture(TPictureArea& Image, const std::string& fileDir, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey)
{
    ShowPictureOver(Image, fileDir + TextureFileName, path, ext, colourKey);
}

void ShowPictureOver(TPictureArea& Image, const std::string& texturePath, const std::string& path,
                     const std::string& ext, const std::function<bool()>& colourKey)
{
    if (ext == ".bmp")
        ShowBitmap(Image, texturePath, path, colourKey);
    else if (ext == ".png")
        ShowPng(Image, texturePath, path);
    else if (ext == ".gif")
        ShowGif(Image, texturePath, path);
    else if (ext == ".ico")
        ShowIcon(Image, texturePath, path);
}
