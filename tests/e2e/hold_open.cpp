// hold_open FILE: holds FILE's opening (HeldOpen) until it is ended by a
// signal, having written "held" on its standard output once it holds it.

#include "HeldOpen.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_open FILE\n");
        return 2;
    }
    try {
        const HeldOpen held(argv[1]);
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hold_open: %s\n", e.what());
        return 1;
    }
}
