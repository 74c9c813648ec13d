#pragma once
// A zlib stream (a two-byte header, deflate blocks, the Adler-32 of what
// they hold) inflated as it arrives, a piece of input at a time, into output
// of the caller's. Two libraries can do the work: zlib's own inflate, and
// Intel's ISA-L, which reads the same streams about twice as fast. Whichever
// runs, the answer is zlib's: the same bytes for every stream zlib accepts,
// and a refusal for every stream it refuses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

enum class InflateLibrary { Zlib, Isal };

// The library the picture readers inflate with: ISA-L where the build found
// it, zlib elsewhere. Which one a program gets is decided when it is linked
// (a second copy of the reader tests is linked with zlib's).
InflateLibrary ReadersInflateLibrary();
// Whether the build has the library at all (zlib always).
bool InflateLibraryBuilt(InflateLibrary library);
// "zlib" or "ISA-L".
const char* InflateLibraryName(InflateLibrary library);

class ZlibStreamInflater {
public:
    enum class Status {
        Going,   // the stream goes on: all of `in` was taken, or `out` is full
        Ended,   // the stream ended, its checksum right, after `read` bytes of `in`
        Refused, // not a zlib stream zlib would accept; what was written is not to be used
    };
    struct Step {
        std::size_t read = 0;    // bytes of `in` taken
        std::size_t written = 0; // bytes of `out` written
        Status status = Status::Going;
    };

    // Throws std::bad_alloc when there is no memory for the library's state,
    // and std::invalid_argument for a library the build lacks.
    explicit ZlibStreamInflater(InflateLibrary library = ReadersInflateLibrary());
    ~ZlibStreamInflater();
    ZlibStreamInflater(const ZlibStreamInflater&) = delete;
    ZlibStreamInflater& operator=(const ZlibStreamInflater&) = delete;

    // Takes from `in` and writes to `out` until `in` is used up, `out` is
    // full or the stream ends or is refused. What is written, over all
    // calls, is what the stream holds, in order; the bytes of `in` not
    // taken are to be handed in again. A call that returns Going with room
    // left in `out` has written all that its input held; one that filled
    // `out` may have more to write without more input. Once the stream has
    // ended or been refused, every call says so and takes nothing.
    Step Inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

    class Backend;

private:
    std::unique_ptr<Backend> FBackend;
};
