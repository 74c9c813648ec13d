#include "NameFieldHint.h"

#include "SysUtils.h"

std::string NameFieldHint(std::string_view fileName, int index, int count, const std::optional<ShownPicture>& shown)
{
    std::string hint = VisibleText(fileName);
    hint.append("\n").append(std::to_string(index + 1)).append(" of ").append(std::to_string(count));
    if (shown) {
        hint.append("\n").append(std::to_string(shown->width)).append(" \u00D7 ").append(std::to_string(shown->height));
        hint.append(" pixels");
        if (!shown->transparency.empty())
            hint.append("\n").append(shown->transparency);
    }
    return hint;
}
