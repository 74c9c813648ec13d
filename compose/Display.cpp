#include "Display.h"

#include "Backdrop.h"
#include "GifImage.h"
#include "Icon.h"
#include "PngImage.h"
#include "Transparency.h"

#include <memory>

namespace {

void ShowBitmap(TPictureArea& Image, const std::string& path, const std::function<bool()>& colourKey,
                const BackdropStep& drawBackground)
{
    const auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(path);
    if (!DetectAlpha(*bitmap) && colourKey())
        ApplyColourKey(*bitmap);
    drawBackground(bitmap->Width(), bitmap->Height());
    Image.Canvas().Draw(0, 0, *bitmap);
}

void ShowPng(TPictureArea& Image, const std::string& path, const BackdropStep& drawBackground)
{
    const auto png = std::make_unique<TPngImage>();
    png->LoadFromFile(path);
    drawBackground(png->Width(), png->Height());
    Image.Canvas().Draw(0, 0, *png);
}

void ShowGif(TPictureArea& Image, const std::string& path, const BackdropStep& drawBackground)
{
    const auto gif = std::make_unique<TGIFImage>();
    gif->SetTransparent(true);
    gif->SetAnimate(false);
    gif->LoadFromFile(path);
    drawBackground(gif->Width(), gif->Height());
    Image.Canvas().Draw(0, 0, *gif);
}

void ShowIcon(TPictureArea& Image, const std::string& path, const BackdropStep& drawBackground)
{
    const auto bitmap = std::make_unique<TBitmap>();
    const auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(path);
    bitmap->Assign(*icon);
    drawBackground(bitmap->Width(), bitmap->Height());
    Image.Canvas().Draw(0, 0, *bitmap);
}

} // namespace

void ShowPicture(TPictureArea& Image, const std::string& fileDir, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey)
{
    ShowPicture(Image, path, ext, colourKey,
                [&](int width, int height) { DrawBackground(Image, fileDir, width, height); });
}

void ShowPictureOver(TPictureArea& Image, const std::string& texturePath, const std::string& path,
                     const std::string& ext, const std::function<bool()>& colourKey)
{
    ShowPicture(Image, path, ext, colourKey,
                [&](int width, int height) { DrawBackgroundFrom(Image, texturePath, width, height); });
}

void ShowPicture(TPictureArea& Image, const std::string& path, const std::string& ext,
                 const std::function<bool()>& colourKey, const BackdropStep& drawBackground)
{
    if (ext == ".bmp")
        ShowBitmap(Image, path, colourKey, drawBackground);
    else if (ext == ".png")
        ShowPng(Image, path, drawBackground);
    else if (ext == ".gif")
        ShowGif(Image, path, drawBackground);
    else if (ext == ".ico")
        ShowIcon(Image, path, drawBackground);
}
