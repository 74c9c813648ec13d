/*
 * Turns the program's arguments into either a start for the window or an exit with its text and
 * status. ReadCommandLine lets help and version be answered first, then sorts the rest into a
 * texture and paths, tries the texture and has a PathOpener open the paths. A usage error, or a
 * texture or path that fails, becomes a CommandLineExit. Finish prints such an exit and hands back
 * its status.
 */
#include "ViewerCommandLine.h"

#include "CommandLine.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

constexpr const char* Program = "seethrough";

const char* const Usage =
    "Usage: seethrough [--texture FILE] [PATH...]\n"
    "       seethrough --help | --version\n"
    "\n"
    "Shows BMP, PNG, GIF and ICO pictures one at a time, unscaled and centred,\n"
    "over a tiled texture, so that every transparent pixel shows the texture.\n"
    "\n"
    "  no PATH       the pictures of ../Images/ (from the working directory), in\n"
    "                the order the folder lists them, over its backTexture_02.bmp\n"
    "  FOLDER        the pictures of FOLDER, from the first\n"
    "  FILE          the pictures of FILE's folder, from FILE\n"
    "  PATH PATH...  exactly these files, and the pictures of each folder among\n"
    "                them, in the order given (seethrough *.png)\n"
    "\n"
    "A folder's pictures go in the order a file manager shows them: by name,\n"
    "runs of digits by their value (2 before 10), case folded.\n"
    "\n"
    "  --texture FILE  tile FILE (a BMP) behind the pictures; without it, the\n"
    "                  backTexture_02.bmp of the (first) PATH's folder, or the\n"
    "                  demo's texture installed with seethrough when the folder\n"
    "                  has none\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end of options: what follows are paths\n"
    "\n"
    "Exit status: 0 when the window has been closed, 1 when no display could be\n"
    "opened, 2 for a usage error, a PATH that is neither a folder nor a picture\n"
    "file, or a texture that cannot be read.\n";

// Owns its strings, though the parser works on views of the caller's. Without the option texture
// stays unset, and nothing is loaded ahead of the opener.
struct Arguments {
    std::optional<std::string> texture;
    std::vector<std::string> paths;
};

Arguments ParseArguments(const std::vector<std::string_view>& args)
{
    Arguments parsed;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // After "--" everything is a path: "-- -x.png" gives "-x.png", and a second "--" is a path
        // too. An empty argument has no leading dash, so it also comes this way and is refused
        // here.
        if (optionsDone || !arg.starts_with('-') || arg == "-") {
            if (arg.empty())
                throw UsageError("an empty PATH");
            parsed.paths.emplace_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (std::optional<std::string> texture = TextureOption(args, i)) {
            parsed.texture = std::move(texture);
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    return parsed;
}

// No paths: ../Images/ as ever, over the texture the opener gives it.
ViewerStart Classic(PathOpener opener)
{
    Opening opening;
    // Asked before the opener is moved into the result below.
    opening.texture = opener.TextureWithoutPaths();
    return ViewerStart{true, std::move(opening), std::move(opener)};
}

CommandLineExit Failed(const std::string& message)
{
    return {kExitUsage, "", std::string(Program) + ": " + TerminalText(message) + "\n"};
}

} // namespace

CommandLineResult ReadCommandLine(const std::vector<std::string>& args, const std::string& programPath)
{
    // These views point into args, which outlives them; ParseArguments copies what it keeps.
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    // Must come before the parsing, which has no case for --help or --version and would refuse
    // them as unknown options.
    if (const auto status = AnswerHelpOrVersion(views, Program, Usage, out))
        return CommandLineExit{*status, out.str(), ""};

    Arguments parsed;
    try {
        parsed = ParseArguments(views);
    } catch (const UsageError& misuse) {
        std::ostringstream err;
        const int status = ReportUsageError(Program, misuse, err);
        return CommandLineExit{status, "", err.str()};
    }

    try {
        // The texture is read as every display reads it, so that one that
        // cannot be read is told now, once, rather than at every step.
        if (parsed.texture) {
            // Loaded only to see whether it throws, which leads to Failed below; the bitmap is
            // then dropped and the path alone goes to the opener.
            TBitmap texture;
            texture.LoadFromFile(*parsed.texture);
        }
        PathOpener opener(parsed.texture, ProgramTexturesOf(programPath));
        if (parsed.paths.empty())
            return Classic(std::move(opener));
        Opening opening = opener.Open(parsed.paths);
        return ViewerStart{false, std::move(opening), std::move(opener)};
    } catch (const std::exception& failure) {
        return Failed(failure.what());
    }
}

ViewerStart ClassicStart()
{
    return Classic(PathOpener(std::nullopt, ProgramTextures{}));
}

int Finish(const CommandLineExit& exit)
{
    // Flushed before the error text, so that the order holds when both reach one terminal.
    std::cout << exit.out << std::flush;
    std::cerr << exit.err << std::flush;
    return exit.status;
}
