#pragma once
// Where and how a tool writes its OUTPUT without ever destroying a file.
// OUTPUT's name is walked one name at a time from folder descriptors, its
// links followed as the kernel follows them, and what it reaches decides how
// it is written:
//   - a regular file, or nothing yet: a temporary file beside it, renamed
//     over it once everything is written, so that a failure never leaves a
//     partial file behind and nothing is replaced before then. A symbolic
//     link is followed to the file it points at, which is replaced; the link
//     stays. SIGINT, SIGTERM and SIGHUP remove the temporary file.
//   - a device, a FIFO or a socket: written in place, never replaced.
//   - a descriptor of this process ("-", /dev/stdout, /dev/fd/N): written
//     as it is open, at its offset and in its mode.
// A terminal is refused. Every failure is an OutputFailure naming OUTPUT as
// the user gave it ("standard output" for "-").

#include "Exceptions.h"
#include "NewFile.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A failure of the output file itself; its message names the file.
class OutputFailure : public Exception {
public:
    using Exception::Exception;
};

// What OUTPUT reaches once its links are followed.
struct OutputPlace {
    enum Kind {
        NewFile,      // nothing yet: `leaf` in `folder`
        ReplacedFile, // the regular file `leaf` in `folder`, as `existing`
        InPlace,      // a device, FIFO or socket, or a file another process holds, `opened`
        Descriptor,   // a descriptor of this process: "-", /dev/stdout, /dev/fd/N
    };
    Kind kind = NewFile;
    UniqueFd folder;
    std::string leaf;
    struct stat existing {};
    UniqueFd opened;
    int descriptor = -1;
};

// Finds what `output` leads to ("-" is standard output). Nothing is made,
// replaced or cut short; a device or a FIFO is opened for writing (a FIFO
// waits for its reader). Throws OutputFailure when the name leads nowhere
// that can be written: a folder, a link loop, a missing folder on the way,
// a descriptor of this process not open for writing.
OutputPlace FindOutputPlace(const std::string& output);

// Whether the place is the file `path` leads to, however either is named
// (./pic.png and /home/me/pic.png, a link, a descriptor open on it). A new
// file is no file that exists; a `path` that leads nowhere is not the place.
bool IsSameFile(const OutputPlace& place, const std::string& path);

// OUTPUT open for writing, as its place says. A device or a descriptor is
// written as the bytes come; a file is made or replaced only once Finish()
// has returned, and a temporary file left unfinished (a failure, an
// exception) is removed with its owner, or on SIGINT, SIGTERM and SIGHUP by
// their handler.
class OutputFile {
public:
    // Makes the temporary file beside a file to be replaced or made, with
    // the signals' handler that removes it, or takes the device or
    // descriptor as it is. `name` is OUTPUT as the user
    // gave it, for messages. Throws OutputFailure when no temporary file can
    // be made or the place is a terminal.
    OutputFile(const std::string& name, OutputPlace place);
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether the bytes go to standard output, where a tool's own lines may not.
    bool IsStandardOutput() const;
    // The name for messages.
    std::string Label() const;

    // Writes all of the bytes, or throws OutputFailure.
    void Write(const std::uint8_t* data, std::size_t size);

    // Everything is written: a regular file written in place loses what it
    // held beyond the bytes; a temporary file gets its mode (a replaced
    // file's, or a new file's), is closed and is renamed over the target.
    // Throws OutputFailure; a file to be replaced then stays as it was.
    void Finish();

private:
    [[noreturn]] void Fail(int error) const;
    [[noreturn]] void Fail(const std::string& what) const;
    void MakeTemporary();
    mode_t NewMode() const;

    std::string FName;
    OutputPlace FPlace;
    UniqueFd FTemporaryFd;
    std::string FTemporary; // its name in FPlace.folder
    int FFd = -1;
};
