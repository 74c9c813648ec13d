/*
 * Starts child processes with a chosen directory, environment and output, and ends them.
 * StartProcess hands the caller a pid that must be reaped exactly once, either by a ProcessEnded
 * call that returns true, by StopProcess, or by the caller's own waitpid.
 */
#include "Process.h"

#include "Exceptions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH stands for the current directory, so the result may be relative.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child changes directory before it executes the program, so a relative `program` is
    // looked up from `options.dir`.
    if (!options.dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Inherited entries that are about to be set are dropped, so no key appears twice. A key
        // in both lists ends up set.
        if (!options.setEnv.contains(key) &&
            std::find(options.unsetEnv.begin(), options.unsetEnv.end(), key) == options.unsetEnv.end())
            env.push_back(entry);
    }
    for (const auto& [key, value] : options.setEnv)
        env.push_back(key + "=" + value);
    // These arrays only borrow the strings' memory: `env` must be complete before its pointers are
    // taken and stay unchanged until the spawn.
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0)
        throw Exception(program + ": cannot start: " + std::strerror(rc));
    return pid;
}

bool ProcessEnded(pid_t pid, int& status)
{
    // waitpid gives 0 while the child runs and -1 once it has been reaped, so only the call that
    // reaps it returns true.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

void StopProcess(pid_t pid, int graceMs)
{
    int status = 0;
    if (ProcessEnded(pid, status))
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    // Polls every 5 ms so that a child that ends early does not cost the whole grace period.
    while (std::chrono::steady_clock::now() < deadline) {
        if (ProcessEnded(pid, status))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}
