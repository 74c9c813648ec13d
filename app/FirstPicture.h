#pragma once
// The display of the image folder's first entry, started before the window
// system so that the file is read while it starts.

#include "Preparation.h"

#include <memory>

// Lists the image folder and starts preparing the display of its first
// entry; nothing when the folder is empty or cannot be listed here (the
// window then lists it and reports it as ever).
std::unique_ptr<Preparation> PrepareFirstPicture();
