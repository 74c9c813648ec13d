#pragma once
// Where and how a tool writes its OUTPUT without ever destroying a file.
// OUTPUT's name is walked one name at a time from folder descriptors, its
// links followed as the kernel follows them, and what it reaches decides how
// it is written:
//   - a regular file, or nothing yet: the bytes go to a temporary file in
//     the same folder, unnamed where the file system allows (nothing of it
//     can be left behind, even on SIGKILL) or named .seethrough-render-XXXXXX
//     (removed on every signal whose default action ends the program). Once
//     everything is written it takes OUTPUT's name, so that a failure never
//     leaves a partial file behind and nothing is replaced before then. A
//     replaced file's owner, group, mode (less its set-ID and sticky bits),
//     ACL and extended attributes go with it. A symbolic link is followed
//     to the file it points at, which is replaced; the link stays.
//   - a regular file that cannot be replaced without losing something of
//     it: one with other hard links, one whose owner or group a new file
//     cannot be given, one in a folder that forbids the rename (a sticky
//     /tmp): written whole into the temporary file first, then copied over
//     the file's own bytes, as cp writes. A writable file in a folder where
//     no temporary file can be made is written in place directly.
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

// How a file to be made or replaced is held until it takes its name.
enum class Staging {
    Unnamed, // an unnamed file (O_TMPFILE) where the file system makes one, a named one elsewhere
    Named,   // always a named file, as on a file system without unnamed files
};

// OUTPUT open for writing, as its place says. A device or a descriptor is
// written as the bytes come; a file is made or replaced only once Finish()
// has returned, and a temporary file left unfinished (a failure, an
// exception) goes with its owner, or, when named, with the signal that ends
// the program.
class OutputFile {
public:
    // Makes the temporary file beside a file to be replaced or made (with
    // the signals' handler that removes a named one), or takes the device or
    // descriptor as it is. `name` is OUTPUT as the user gave it, for
    // messages. Throws OutputFailure when no temporary file can be made (and
    // the file to be replaced cannot be written in place either), when a
    // file with other links cannot be written, or when the place is a
    // terminal. Nothing is written or cut short here.
    OutputFile(const std::string& name, OutputPlace place, Staging staging = Staging::Unnamed);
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
    // held beyond the bytes; a temporary file gets the replaced file's owner,
    // group, mode and extended attributes (a new file's mode for a new name)
    // and takes the target's name, or is copied into the file where that
    // would lose something of it. Throws OutputFailure; a file to be
    // replaced then stays as it was, unless the failure came while it was
    // being written in place.
    void Finish();

private:
    [[noreturn]] void Fail(int error) const;
    [[noreturn]] void Fail(const std::string& what) const;
    void MakeTemporary(Staging staging);
    mode_t NewMode() const;
    bool KeepOwner() const;
    // The file to be replaced, opened again for writing over it; none, with
    // errno set (ESTALE where its name now leads to another file), when it
    // cannot be.
    UniqueFd OpenReplacedFile() const;
    bool CopyIntoPlace();
    void TakeName();

    std::string FName;
    OutputPlace FPlace;
    UniqueFd FTemporaryFd;
    std::string FTemporary; // its name in FPlace.folder, while it has one
    UniqueFd FInPlaceFd;    // a file with other links, opened to be written over at the end
    int FFd = -1;
};
