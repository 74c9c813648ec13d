#pragma once
// What the command-line tools share: --help and --version, and a usage
// error told in one line that starts with the program's name.

#include "SysUtils.h"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A command line that does not form a command; the message says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitUsage = 2;

// Answers --help (or -h) and --version wherever they stand before "--",
// on `out`: the exit status, or nothing when neither is asked for.
inline std::optional<int> AnswerHelpOrVersion(const std::vector<std::string_view>& args, const char* program,
                                              const char* usage, std::ostream& out = std::cout)
{
    for (const std::string_view arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            out << usage;
            return 0;
        }
        if (arg == "--version") {
            out << program << ' ' << SEETHROUGH_VERSION << '\n';
            return 0;
        }
    }
    return std::nullopt;
}

// The FILE of "--texture FILE" or "--texture=FILE" standing at args[i]
// (moving i past a FILE of its own); nothing for any other argument. A FILE
// missing or empty is a usage error.
inline std::optional<std::string> TextureOption(const std::vector<std::string_view>& args, std::size_t& i)
{
    const std::string_view arg = args[i];
    std::string_view file;
    if (arg == "--texture") {
        if (i + 1 == args.size())
            throw UsageError("--texture needs a FILE");
        file = args[++i];
    } else if (arg.starts_with("--texture=")) {
        file = arg.substr(10);
    } else {
        return std::nullopt;
    }
    if (file.empty())
        throw UsageError("--texture needs a FILE");
    return std::string(file);
}

// Tells the usage error on `err`; the exit status for it.
inline int ReportUsageError(const char* program, const UsageError& misuse, std::ostream& err = std::cerr)
{
    err << program << ": " << TerminalText(misuse.what()) << " (see " << program << " --help)\n";
    return kExitUsage;
}
