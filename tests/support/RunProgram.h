#pragma once
// Running one of the project's programs as a user does, for the tests of
// whole programs.

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1; // exit status; -1 when it did not start or did not exit normally
    std::string out, err;
};

// Runs `program` with `args` (after its own name) and waits for its end:
// standard input from /dev/null, standard output and error captured, in
// `workingDir` when one is given. When it cannot be started, `err` says why.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir = {});
