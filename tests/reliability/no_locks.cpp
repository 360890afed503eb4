// Loaded into the command (LD_PRELOAD) to stand for a file system where no lock can
// be taken: every flock fails as it does there.
#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
