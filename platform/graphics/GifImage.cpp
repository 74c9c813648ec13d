#include "GifImage.h"

#include "Readers.h"

void TGIFImage::LoadFromFile(const std::string& path) { LoadFromBytes({}, path); }
void TGIFImage::LoadFromBytes(std::span<const std::uint8_t>, const std::string& name)
{
    FailRead(name, "GIF", "reader under construction");
}
void TGIFImage::DrawOn(TCanvas& canvas, int x, int y) const
{
    canvas.DrawBitmap(x + FFrameRect.Left, y + FFrameRect.Top, FFrame);
}
