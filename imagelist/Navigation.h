#pragma once
// The navigation rule: how a step moves the position in the image list and
// onto a file that still exists. It needs no window, so it can be read and
// tested alone; the window then shows what it lands on.

#include "StringList.h"

#include <string>
#include <vector>

// The list operations the rule uses, for the image list and a plain vector.
inline int CountOf(const TStringList& list) { return list.Count(); }
inline int CountOf(const std::vector<std::string>& list) { return static_cast<int>(list.size()); }
inline void DeleteAt(TStringList& list, int index) { list.Delete(index); }
inline void DeleteAt(std::vector<std::string>& list, int index) { list.erase(list.begin() + index); }

// Moves `position` by `step` in `list`, in three steps:
// 1. `step` is added to `position`.
// 2. A position at or beyond the end is set to the last entry (-1 for an
//    empty list), one before the start to 0, and the step ends there.
// 3. While no file exists at the entry at `position` (by `exists`), the entry
//    is deleted; when the list then ends at `position`, the step ends there
//    and `position` is left equal to the list's length.
// Returns true when an existing file stands at `position`, to be shown;
// false when the step ended without one, and nothing else is to change.
// Entries before `position` are never examined.
template <class List, class Exists>
bool StepThroughList(List& list, int& position, int step, const Exists& exists)
{
    position += step;
    if (position + 1 > CountOf(list)) {
        position = CountOf(list) - 1;
        return false;
    }
    if (position < 0) {
        position = 0;
        return false;
    }
    while (!exists(list[position])) {
        DeleteAt(list, position);
        if (position + 1 > CountOf(list))
            return false;
    }
    return true;
}
