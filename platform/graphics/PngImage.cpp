#include "PngImage.h"

#include "Readers.h"

TPngTransparency DecodePng(std::span<const std::uint8_t>, const std::string& name, TBitmap&)
{
    FailRead(name, "PNG", "reader under construction");
}
void TPngImage::LoadFromFile(const std::string& path) { LoadFromBytes({}, path); }
void TPngImage::LoadFromBytes(std::span<const std::uint8_t> data, const std::string& name)
{
    FTransparency = DecodePng(data, name, FImage);
}
void TPngImage::DrawOn(TCanvas& canvas, int x, int y) const { canvas.DrawBitmap(x, y, FImage); }
