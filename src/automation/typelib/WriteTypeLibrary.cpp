// Writes the automation type library's text file at build time:
//   qxautomation_typelib_writer <output file>
#include "automation/CoQxreceiverTypeLibrary.h"
#include "platform/ComTypeLibText.h"

#include <cstdio>
#include <fstream>

// Exit codes: 2 for wrong arguments, 1 for a failed write, 0 for success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "# The receiver's automation type library.\n"
        << Platform::ComTypeLibText::format(Receiver::CoQxreceiverTypeLibrary::description());
    // Closing flushes the buffer, and the stream keeps earlier failures, so the one check below
    // covers opening, writing and flushing.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: unable to write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
