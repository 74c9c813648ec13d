/*
 * Each function passes the caller's name and the format tag BMP to FailRead, without looking at
 * the bytes or writing an output argument.
 */
#include "BmpReader.h"

#include "Graphics.h"
#include "Readers.h"

void ReadBmp(std::span<const std::uint8_t>, const std::string& name, TBitmap&)
{
    FailRead(name, "BMP", "reader under construction");
}

void ReadIconDib(std::span<const std::uint8_t>, const std::string& name, TBitmap&, std::vector<std::uint8_t>&)
{
    FailRead(name, "BMP", "reader under construction");
}

int DibBitCount(std::span<const std::uint8_t>, const std::string& name)
{
    FailRead(name, "BMP", "reader under construction");
}
