// OutputFile's named temporary file, the way it writes on a file system
// that makes no unnamed files: it takes OUTPUT's name as an unnamed one
// does, and every signal that ends the program removes it.

#include "OutputFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void WriteText(OutputFile& file, const std::string& text)
{
    file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

TEST(OutputFile, either_temporary_file_replaces_the_file_with_its_attributes_and_leaves_no_name)
{
    for (const Staging staging : {Staging::Unnamed, Staging::Named}) {
        SCOPED_TRACE(staging == Staging::Named ? "named" : "unnamed");
        TempDir place;
        const std::string out = place.Write("out.png", std::string("old"));
        // Some file systems hold no user attributes; the attribute is then left unchecked rather
        // than failing the test. The length 6 is "camera" without a terminating zero.
        const bool attributes = ::setxattr(out.c_str(), "user.origin", "camera", 6, 0) == 0;
        {
            OutputFile file(out, FindOutputPlace(out), staging);
            WriteText(file, "new");
            // The named temporary file shows beside out.png until Finish, making two entries; an
            // unnamed one has no entry, leaving one.
            EXPECT_EQ(FileNames(place.Path()).size(), staging == Staging::Named ? 2u : 1u);
            file.Finish();
        }
        EXPECT_EQ(ReadFileBytes(out), (Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(FileNames(place.Path()), std::vector<std::string>{"out.png"});
        if (attributes) {
            // The zero fill supplies the terminator that the stored 6 bytes lack, so the string
            // comparison below is valid.
            char value[16] = {};
            EXPECT_EQ(::getxattr(out.c_str(), "user.origin", value, sizeof value), 6);
            EXPECT_STREQ(value, "camera");
        }
    }
}

TEST(OutputFile, every_signal_that_ends_the_program_removes_the_named_temporary_file)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE, SIGUSR1, SIGALRM, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir place;
        const std::string out = place.Write("out.png", std::string("old"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through a signal or _exit, so it never runs its copy of the TempDir
        // destructor, which would remove the folder the parent still has to inspect. Exit codes 3,
        // 4 and 5 tell which step went wrong.
        if (child == 0) {
            // Some of these signals dump core by default, and a test run should leave no core
            // files.
            const struct rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            try {
                OutputFile file(out, FindOutputPlace(out), Staging::Named);
                WriteText(file, "new");
                if (FileNames(place.Path()).size() != 2)
                    ::_exit(3); // no temporary file to remove
                // SIGXFSZ comes from the kernel here instead of raise: "new" is already 3 bytes,
                // so writing more passes the 1-byte limit.
                if (signal == SIGXFSZ) {
                    const struct rlimit small {1, 1}; // as ulimit -f would, past what is written
                    ::setrlimit(RLIMIT_FSIZE, &small);
                    WriteText(file, " and more");
                } else {
                    ::raise(signal);
                }
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(5); // the signal did not end the program
        }
        int status = 0;
        // The child must have ended before the folder is listed, or its clean-up might still be
        // under way.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : strsignal(WTERMSIG(status)));
        EXPECT_EQ(FileNames(place.Path()), std::vector<std::string>{"out.png"});
        // Finish was not reached, so OUTPUT must still hold its former bytes.
        EXPECT_EQ(ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
    }
}
