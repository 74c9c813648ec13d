#pragma once
// Starting and ending the programs the suite measures.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct ProcessOptions {
    std::string dir;                           // working directory; empty: the suite's
    std::map<std::string, std::string> setEnv; // set in the child's environment
    std::vector<std::string> unsetEnv;         // removed from it
    int stdoutFd = -1;                         // -1: /dev/null (standard error always is)
};

// The program's path: as given when it holds a "/", else searched in PATH;
// empty when there is no such executable.
std::string FindProgram(const std::string& name);

// Starts `program` with `args`. Throws Exception when it cannot be started.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options);

// Asks the process to end (SIGTERM), kills it (SIGKILL) when it has not
// ended after `graceMs`, and waits for it.
void StopProcess(pid_t pid, int graceMs = 2000);

// Whether the process has ended (and is reaped); its wait status in `status`.
bool ProcessEnded(pid_t pid, int& status);
