#pragma once
// What all picture readers share: the one pixel limit and the form of their
// messages.

#include <cstdint>
#include <string>

// No reader makes a picture of more pixels than this (1 GiB of 32-bit pixels);
// a header claiming more is refused before anything that size is allocated.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t(1) << 28;

// Throws "<name>: bad <format>: <what>".
[[noreturn]] void FailRead(const std::string& name, const char* format, const std::string& what);

// Throws unless width × height fits the pixel limit.
void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height);
