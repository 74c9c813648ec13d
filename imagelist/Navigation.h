#pragma once
// The navigation rule: how a step moves the position in the image list and
// onto a file that still exists. It needs no window, so it can be read and
// tested alone; the window then shows what it lands on.

#include "StringList.h"

#include <optional>
#include <string>
#include <vector>

// The list operations the rule uses, for the image list and a plain vector.
inline int CountOf(const TStringList& list) { return list.Count(); }
inline int CountOf(const std::vector<std::string>& list) { return static_cast<int>(list.size()); }
inline void DeleteRange(TStringList& list, int index, int count) { list.Delete(index, count); }
inline void DeleteRange(std::vector<std::string>& list, int index, int count)
{
    list.erase(list.begin() + index, list.begin() + index + count);
}

// Moves `position` by `step` in `list`, in three steps:
// 1. `step` is added to `position`.
// 2. A position at or beyond the end is set to the last entry (-1 for an
//    empty list), one before the start to 0, and the step ends there.
// 3. While no file exists at the entry at `position` (by `exists`), the entry
//    is deleted; when the list then ends at `position`, the step ends there
//    and `position` is left equal to the list's length. The run of vanished
//    entries is found first and deleted in one erase, so that a step past
//    many of them costs time in proportion to the list, not its square.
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
    int end = position;
    while (end < CountOf(list) && !exists(list[end]))
        ++end;
    if (end > position)
        DeleteRange(list, position, end - position);
    return position < CountOf(list);
}

// Whether a step back, or forward, from `position` can land on another
// entry: what the Previous and Next buttons show once a file is shown.
template <class List>
bool CanStepBack(const List& list, int position)
{
    return position > 0 && CountOf(list) >= 2;
}
template <class List>
bool CanStepForward(const List& list, int position)
{
    return position + 1 < CountOf(list) && CountOf(list) >= 2;
}

// The step from `position` straight onto the first entry, or onto the last
// one: none on an empty list or where it stands there already.
template <class List>
std::optional<int> StepToFirst(const List& list, int position)
{
    return CountOf(list) > 0 && position != 0 ? std::optional(-position) : std::nullopt;
}
template <class List>
std::optional<int> StepToLast(const List& list, int position)
{
    const int last = CountOf(list) - 1;
    return last >= 0 && position != last ? std::optional(last - position) : std::nullopt;
}

// The position the next step in `direction` (+1 forward, -1 back) would
// stand on, as far as the list knows now: the picture to read ahead.
template <class List>
std::optional<int> NextInDirection(const List& list, int position, int direction)
{
    const int next = position + direction;
    return next >= 0 && next < CountOf(list) ? std::optional(next) : std::nullopt;
}
