#include "Backdrop.h"

#include "Readers.h"

#include <memory>

void DrawBackground(TPictureArea& Image, const std::string& texturePath, int width, int height)
{
    // Every failure, running out of memory included, names the texture: the
    // backdrop is made of it.
    Image.Picture().Assign(nullptr);
    ReadNamed(texturePath, [&] { Image.Picture().Bitmap().SetSize(width, height); });
    Image.SetCenter(true);

    // Read anew for every display; released on every way out.
    const auto texture = std::make_unique<TBitmap>();
    ReadNamed(texturePath, [&] { texture->LoadFromFile(texturePath); });

    TCanvas& canvas = Image.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    // The brush holds its own copy of the pattern; drop it with the texture
    // so that nothing of the texture outlives this call.
    const struct PatternRelease {
        TBrush& brush;
        ~PatternRelease() { brush.SetBitmap(nullptr); }
    } release{canvas.Brush()};
    ReadNamed(texturePath, [&] {
        canvas.Brush().SetBitmap(texture.get());
        canvas.FillRect(canvas.ClipRect());
    });
}
