/*
 * Rearranges one pixel's stored bytes, blue first, by index and shift, so the results do not
 * depend on the machine's byte order.
 */
#include "Pixels.h"

std::uint32_t AsArgb(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::array<std::uint8_t, 4> AsBgra(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

std::array<std::uint8_t, 4> AsRgba(const std::uint8_t* p) { return {p[2], p[1], p[0], p[3]}; }

std::array<std::uint8_t, 3> AsRgb(const std::uint8_t* p) { return {p[2], p[1], p[0]}; }
