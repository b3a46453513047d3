// A small program that the process tests start. Modes:
//   exit N            ends with exit code N
//   sleep             waits until it is killed
//   args FILE ARG...  writes its arguments, the working directory and the
//                     environment to FILE (one per line, sections split by "--")
//   setuid UID        becomes user UID (run as root), then waits
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    const char* mode = argv[1];
    if (std::strcmp(mode, "exit") == 0 && argc > 2)
        return std::atoi(argv[2]);
    if (std::strcmp(mode, "sleep") == 0) {
        for (;;)
            pause();
    }
    if (std::strcmp(mode, "setuid") == 0 && argc > 2) {
        if (setuid(static_cast<uid_t>(std::atoi(argv[2]))) != 0)
            return 101;
        for (;;)
            pause();
    }
    if (std::strcmp(mode, "args") == 0 && argc > 2) {
        FILE* out = std::fopen(argv[2], "w");
        if (!out)
            return 102;
        for (int i = 3; i < argc; ++i)
            std::fprintf(out, "%s\n", argv[i]);
        std::fprintf(out, "--\n");
        char cwd[4096] = {};
        if (getcwd(cwd, sizeof cwd))
            std::fprintf(out, "%s\n", cwd);
        std::fprintf(out, "--\n");
        for (char** entry = environ; *entry; ++entry)
            std::fprintf(out, "%s\n", *entry);
        std::fclose(out);
        return 0;
    }
    return 100;
}
