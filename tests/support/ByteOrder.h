#pragma once
// Patching and reading fields of files built in tests: little-endian for
// BMP, ICO and GIF, big-endian for PNG. `at` must leave room for the field.

#include <cstddef>
#include <cstdint>
#include <vector>

inline void PutLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

inline void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}

inline void PutBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

inline std::uint32_t GetBe32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
