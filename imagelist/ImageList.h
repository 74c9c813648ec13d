#pragma once
// The image folder and the list of picture files taken from it.

#include "StringList.h"

#include <array>
#include <string>

// The image folder, relative to the working directory, ending in a separator
// so that a file name can be appended directly.
inline constexpr const char* ImageFolder = "../Images/";

// The extensions of the files the viewer shows.
inline const std::array<std::string, 4> ImageExtensions = {".bmp", ".png", ".gif", ".ico"};

// True when the extension is one of ImageExtensions, ignoring case.
bool IsImageExtension(const std::string& extension);

// Appends to `list`, in listing order, the path of every file directly in
// `folder` whose extension is an image extension. Throws when the folder
// cannot be listed; `list` is then left as it was.
void FillImageList(const std::string& folder, TStringList& list);
