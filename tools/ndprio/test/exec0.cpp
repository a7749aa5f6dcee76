// exec0 PROGRAM: runs PROGRAM with no arguments at all (argc 0), keeping
// the environment.
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: exec0 PROGRAM\n", stderr);
        return 2;
    }
    char *none[] = {nullptr};
    execve(argv[1], none, environ);
    std::perror(argv[1]);
    return 127;
}
