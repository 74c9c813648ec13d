#pragma once
// The display of the first picture, started before the window system so
// that the file is read while it starts.

#include "Preparation.h"
#include "ViewerCommandLine.h"

#include <memory>

// Starts preparing the display of the first picture `start` opens: for the
// classic start, the image folder is listed here and its first entry taken.
// Nothing when there is none or the folder cannot be listed here (the window
// then lists it and reports it as ever).
std::unique_ptr<Preparation> PrepareFirstPicture(const ViewerStart& start);
