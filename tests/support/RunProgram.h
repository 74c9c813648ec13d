#pragma once
// Running one of the project's programs as a user does, for the tests of
// whole programs; and running a piece of a test in a process of its own.

#include <functional>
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

// Runs `work` in a forked child of the test, for what must not touch the
// test's own process (an address-space cap, a mount namespace). What `work`
// writes into its report comes back as `out`, and what it returns as
// `status` (-1 when the child did not exit normally). The child ends with
// `work`, running no destructor of the test's.
ProgramResult RunInChild(const std::function<int(std::string& report)>& work);
