#pragma once
// The keys, wheel turns and drags that change how the picture area shows
// its picture: fitting it into the area, whole magnifications, moving it.

#include "Controls.h"
#include "Forms.h"

#include <string>

// Binds them on `form`, acting on `area`, whichever control has the focus;
// while the area shows no picture they do nothing. `nameField`'s tooltip
// ends with the scale whenever the picture is not shown unscaled.
//   f, /              fitting on or off
//   +, -              the next whole magnification up or down
//   Ctrl+wheel        the same, about the pointer
//   0, =              unscaled and centred again
//   Ctrl+arrow key    look further that way, by a tenth of the area
//   Shift+wheel       look further left (up) or right (down), likewise
//   drag (left or middle button)   the picture follows the pointer
void AssignViewKeys(TForm& form, TImage& area, TEdit& nameField);

// "shown at 21 %", rounded down, for a picture shown at `scale`; empty at 1.
std::string ScaleNote(double scale);
