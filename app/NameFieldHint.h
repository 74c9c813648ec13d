#pragma once
// The name field's tooltip: what the window knows of the file on show.

#include "Display.h"

#include <string>
#include <string_view>
#include <variant>

// A display that failed: the reader's message, and the name of the file
// whose picture the area still shows (empty when it shows none yet).
struct FailedDisplay {
    std::string message;
    std::string stillShown;
};

// What came of the display: nothing yet (or nothing to draw), the picture it
// drew, or its failure.
using DisplayOutcome = std::variant<std::monostate, ShownPicture, FailedDisplay>;

// One line each: the file name (as VisibleText shows it), its position in
// the list ("3 of 14", `index` counting from 0), and then, for a drawn
// picture, its size in pixels and how its transparency was drawn; for a
// failed display, "not shown: " with the reader's message, and whose picture
// the area still shows, so that the old picture is not taken for this file.
std::string NameFieldHint(std::string_view fileName, int index, int count, const DisplayOutcome& outcome);
