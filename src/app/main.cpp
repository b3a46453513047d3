// Program entry of the receiver. Until the start-up sequence is in place the
// program only reports its version.
#include <cstdio>

int main()
{
    std::printf("Kv Qxview Receiver - %s    Build Date: %s\n", QX_VERSION_TEXT, __DATE__);
    return 0;
}
