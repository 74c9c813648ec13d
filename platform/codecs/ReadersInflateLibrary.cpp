// Which library the picture readers inflate with, on its own so that a
// program can be linked with the other choice (see platform/CMakeLists.txt).

#include "ZlibStreamInflater.h"

InflateLibrary ReadersInflateLibrary()
{
#ifdef SEETHROUGH_READERS_INFLATE_ISAL
    return InflateLibrary::Isal;
#else
    return InflateLibrary::Zlib;
#endif
}
