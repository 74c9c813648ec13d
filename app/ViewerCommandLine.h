#pragma once
// The viewer's command line, read before the window system starts:
//   seethrough [--texture FILE] [PATH...]
//   seethrough --help | --version

#include "Opening.h"

#include <string>
#include <variant>
#include <vector>

// A command line that is answered without a window: --help and --version
// (status 0, the text for standard output), a usage error, a path that
// cannot be opened or a texture that cannot be read (status 2, one line for
// standard error, starting "seethrough: ").
struct CommandLineExit {
    int status = 0;
    std::string out;
    std::string err;
};

// What the window opens.
struct ViewerStart {
    // No paths: the window lists ../Images/ as it always has, and
    // `opening` holds only the texture (TextureWithoutPaths: the one given,
    // else ../Images/backTexture_02.bmp with an empty note).
    bool classic = false;
    Opening opening;
    // The rule the command line's paths were opened by, with its texture
    // option, for the files dropped on the window later.
    PathOpener opener;
};

using CommandLineResult = std::variant<CommandLineExit, ViewerStart>;

// The start without a command line: ../Images/ over its texture, as a
// command line without arguments opens it (the installed texture unknown).
ViewerStart ClassicStart();

// Reads the arguments after the program's name. `programPath` is the
// program's file (RunningProgramPath()), beside which the installed texture
// is looked for. Options stand anywhere before "--": --texture FILE (or
// --texture=FILE; the last one counts), --help (-h), --version. A texture
// named with --texture is read once here, and one that cannot be read ends
// the command with the reader's message. Paths are opened by PathOpener::Open.
CommandLineResult ReadCommandLine(const std::vector<std::string>& args, const std::string& programPath);

// Writes the exit's text to standard output and standard error; its status.
int Finish(const CommandLineExit& exit);
