/*
 * Runs work in another process and brings back its output and exit status through pipes.
 * RunProgram spawns an executable and drains stdout and stderr together; RunInChild forks and
 * carries a single report string. In both, the parent closes its write ends before reading, and
 * reads to the end before waiting, since a child blocked on a full pipe would never exit.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Both ends of a pipe, closed with it; neither end is inherited as it is
// (the child gets the write end as its stdout or stderr).
struct Pipe {
    // -1 marks an end as closed, which makes closing twice harmless and lets Drain see which pipes
    // are finished.
    int read = -1, write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        read = ends[0];
        write = ends[1];
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void CloseWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

// Reads both pipes until both are closed: reading one to its end before
// the other would stall a child that fills the other's buffer first.
void Drain(Pipe& out, Pipe& err, ProgramResult& result)
{
    Pipe* pipes[2] = {&out, &err};
    std::string* texts[2] = {&result.out, &result.err};
    char buffer[4096];
    while (out.read >= 0 || err.read >= 0) {
        // poll skips negative descriptors, so a pipe already closed needs no special case here.
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // With no reader left, a child blocked on a full pipe is woken, so the caller's wait
            // is not held up by it.
            out.CloseRead();
            err.CloseRead();
            texts[1]->append(std::string("(output lost: poll: ") + std::strerror(errno) + ")");
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up without data is then seen as a
            // read of 0, which closes the pipe and lets the loop end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                texts[i]->append(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                pipes[i]->CloseRead();
        }
    }
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir)
{
    Pipe out, err;
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry the close-on-exec flag, so they survive into the
    // program while the original pipe ends do not.
    posix_spawn_file_actions_adddup2(actions.Get(), out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), err.write, STDERR_FILENO);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(actions.Get(), workingDir.c_str());

    // Owns the characters that `argv` points into, so it must stay unchanged from the filling of
    // `argv` until the spawn.
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    ProgramResult result;
    pid_t pid = 0;
    // `program` is used as a path, with no PATH search. The error comes back as the return value,
    // not in errno.
    const int spawned = posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    // The child has its copies; the parent's write ends must close for the
    // reads to see the end of the output.
    out.CloseWrite();
    err.CloseWrite();
    if (spawned != 0) {
        result.err = program + ": cannot start: " + std::strerror(spawned);
        return result;
    }
    Drain(out, err, result);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProgramResult RunInChild(const std::function<int(std::string& report)>& work)
{
    Pipe report;
    ProgramResult result;
    const pid_t child = ::fork();
    if (child < 0) {
        result.err = std::string("cannot fork: ") + std::strerror(errno);
        return result;
    }
    if (child == 0) {
        report.CloseRead();
        std::string text;
        const int code = work(text);
        // A write may take only part of the text, so the loop goes on from what has been written.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(report.write, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(code);
    }
    // While the parent held this end open, its own read would never see the end of the report.
    report.CloseWrite();
    char buffer[4096];
    for (ssize_t n; (n = ::read(report.read, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            result.out.append(buffer, std::size_t(n));
    int status = 0;
    // Only the low eight bits of the value returned by `work` arrive: 256 would read as 0.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}
