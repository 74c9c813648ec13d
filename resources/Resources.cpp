/*
 * Holds the single definition of the layout's resource path, which the header declares extern.
 */
#include "Resources.h"

const char* const MainFormLayout = ":/resources/Unit1.json";
