#include "Icon.h"

#include "Readers.h"

void TIcon::LoadFromFile(const std::string& path) { LoadFromBytes({}, path); }
void TIcon::LoadFromBytes(std::span<const std::uint8_t>, const std::string& name)
{
    FailRead(name, "ICO", "reader under construction");
}
void TIcon::DrawOn(TCanvas& canvas, int x, int y) const
{
    TBitmap premultiplied;
    premultiplied.Assign(*this);
    canvas.DrawBitmap(x, y, premultiplied);
}
