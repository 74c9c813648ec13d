#pragma once
// The name field's tooltip: what the window knows of the file on show.

#include "Display.h"

#include <optional>
#include <string>
#include <string_view>

// One line each: the file name (as VisibleText shows it), its position in
// the list ("3 of 14", `index` counting from 0), and, when the display step
// drew it, the picture's size in pixels and how its transparency was drawn.
std::string NameFieldHint(std::string_view fileName, int index, int count, const std::optional<ShownPicture>& shown);
