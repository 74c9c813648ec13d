/*
 * Builds the tooltip text piece by piece; each later piece brings its own leading newline, so one
 * left out leaves no blank line.
 */
#include "NameFieldHint.h"

#include "SysUtils.h"

std::string NameFieldHint(std::string_view fileName, int index, int count, const DisplayOutcome& outcome)
{
    std::string hint = VisibleText(fileName);
    hint.append("\n").append(std::to_string(index + 1)).append(" of ").append(std::to_string(count));
    // A std::monostate outcome matches neither branch, so the hint ends after the position, as
    // while a display still runs.
    if (const auto* shown = std::get_if<ShownPicture>(&outcome)) {
        hint.append("\n").append(std::to_string(shown->width)).append(" \u00D7 ").append(std::to_string(shown->height));
        hint.append(" pixels");
        if (!shown->transparency.empty())
            hint.append("\n").append(shown->transparency);
    } else if (const auto* failed = std::get_if<FailedDisplay>(&outcome)) {
        hint.append("\nnot shown: ").append(VisibleText(failed->message));
        // The window passes an empty name until its first picture has been installed.
        if (failed->stillShown.empty())
            hint.append("\nno picture is shown yet");
        else
            hint.append("\nthe picture is still that of ").append(VisibleText(failed->stillShown));
    }
    return hint;
}
