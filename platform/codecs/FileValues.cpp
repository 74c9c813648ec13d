/*
 * Formats colours as text and supplies the default drawn-pixel answer.
 */
#include "FileValues.h"

std::optional<std::string> FileValueExplainer::DrawnWords(int, int, const std::uint8_t*, std::uint8_t) const
{
    // The decoded alpha stands unless a subclass overrides this.
    return std::nullopt;
}

std::string ColourWords(int r, int g, int b)
{
    std::string text = "(";
    text.append(std::to_string(r)).append(", ").append(std::to_string(g)).append(", ");
    return text.append(std::to_string(b)).append(")");
}
