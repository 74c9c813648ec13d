#pragma once
// A viewer over an image folder of tiny one-colour bitmaps, whose picture
// area tells by its colour which one it shows, with the window's controls
// pressed the way a user presses them.

#include "BmpEncode.h"
#include "FormFixture.h"
#include "SysUtils.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

inline const QRgb Face = qRgb(240, 240, 240);
inline const QRgb TextureColour = qRgb(10, 20, 30);

inline std::array<std::uint8_t, 4> Pixel(QRgb colour)
{
    return {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)), std::uint8_t(qBlue(colour)), 255};
}

inline Bytes SolidBmp(int width, int height, QRgb colour)
{
    return EncodeBmp(MakeRgba(width, height, [&](int, int) { return Pixel(colour); }));
}

// One colour but for a black bottom-left pixel, so that the colour key,
// when on, takes only that pixel.
inline Bytes MarkedBmp(int width, int height, QRgb colour)
{
    return EncodeBmp(MakeRgba(width, height, [&](int x, int y) {
        return Pixel(x == 0 && y == height - 1 ? qRgb(0, 0, 0) : colour);
    }));
}

// A viewer over an image folder holding the texture and these bitmaps, each
// 4 × 2 pixels of one colour (MarkedBmp), so that the picture area's centre
// tells which one is shown.
struct Gallery : Viewer {
    std::map<std::string, QRgb> Colours{{"backTexture_02.bmp", TextureColour}};

    explicit Gallery(const std::map<std::string, QRgb>& pictures = {})
    {
        Folders.Write("backTexture_02.bmp", SolidBmp(4, 4, TextureColour));
        for (const auto& [name, colour] : pictures) {
            Folders.Write(name, MarkedBmp(4, 2, colour));
            Colours[name] = colour;
        }
    }

    // The file name of list entry `index`.
    std::string Entry(int index) const { return ExtractFileName(FileList()[index]); }
    bool IsTexture(int index) const { return Entry(index) == "backTexture_02.bmp"; }
    void Remove(int index) const { std::filesystem::remove(Folders.Images + Entry(index)); }
    void RestoreTexture() const { Folders.Write("backTexture_02.bmp", SolidBmp(4, 4, TextureColour)); }


    // The colour at the centre of the picture area (a 4 × 2 picture covers
    // (200..203, 127..128) of the 404 × 256 area).
    QRgb Shown() const { return Grab(*Form->Image1).pixel(201, 127); }
    QRgb ColourOf(int index) const { return Colours.at(Entry(index)); }
};

// The smallest rectangle of the screen holding every pixel that is not the
// window's grey.
inline QRect PictureBounds(const QImage& screen)
{
    QRect bounds;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != Face)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Buttons as Previous, Next.
inline std::pair<bool, bool> Buttons(const TForm1& form)
{
    return {form.SpeedButton1->Enabled(), form.SpeedButton2->Enabled()};
}

