#pragma once
// Names of the resources embedded in the program.

// The main window's layout: the form and its five controls.
extern const char* const MainFormLayout;
