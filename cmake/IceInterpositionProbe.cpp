// Build-time check that this program's bounds checks for Ice stream counts
// take the place of the Ice run time's own (src/platform/IceSequenceSizeCheck.cpp).
// The probe is linked like every other executable that links the Ice run
// time, runs right after it is linked, and fails the build unless
//  - the dynamic linker resolves both replaced members to this executable,
//    while the run time still has definitions of its own, and
//  - the run time's own byte-sequence reader, fed a count whose 32-bit
//    arithmetic wraps, refuses it (it then calls this executable's check).
// The forged read is harmless either way: the run time's reader only moves
// pointers for it, it never touches the bytes.
#include <Ice/InputStream.h>
#include <Ice/LocalException.h>

#include <dlfcn.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

const char* const kReplacedMembers[] = {
    "_ZN3Ice11InputStream19readAndCheckSeqSizeEi",
    "_ZN3Ice11InputStream4readERN11IceInternal11ProxyHandleIN8IceProxy3Ice6ObjectEEE",
};

int anchor() { return 0; }

bool resolvesToThisProgram(const char* symbol)
{
    Dl_info self{};
    Dl_info global{};
    void* const globalAddress = dlsym(RTLD_DEFAULT, symbol);
    void* const runtimeAddress = dlsym(RTLD_NEXT, symbol);
    if (dladdr(reinterpret_cast<void*>(&anchor), &self) == 0 || globalAddress == nullptr ||
        dladdr(globalAddress, &global) == 0) {
        std::fprintf(stderr, "Ice bounds check: %s is not exported by this program\n", symbol);
        return false;
    }
    if (global.dli_fbase != self.dli_fbase) {
        std::fprintf(stderr, "Ice bounds check: %s resolves to %s, not to the program\n", symbol,
                     global.dli_fname);
        return false;
    }
    if (runtimeAddress == nullptr || runtimeAddress == globalAddress) {
        std::fprintf(stderr, "Ice bounds check: the Ice run time defines no %s to replace\n", symbol);
        return false;
    }
    return true;
}

bool runtimeRefusesWrappingCount()
{
    // Size 255 + int32 0x7fffffff, then three bytes: 5 + 0x7fffffff wraps
    // negative in 32 bits.
    const std::vector<Ice::Byte> bytes = {255, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0};
    Ice::InputStream in(bytes);
    std::pair<const Ice::Byte*, const Ice::Byte*> sequence;
    try {
        in.read(sequence); // defined in the Ice run time
    } catch (const Ice::UnmarshalOutOfBoundsException&) {
        return true;
    }
    std::fprintf(stderr, "Ice bounds check: the Ice run time accepted a byte sequence of 0x7fffffff "
                         "elements in 3 bytes; its count check is not replaced\n");
    return false;
}

} // namespace

int main()
{
    bool ok = true;
    for (const char* symbol : kReplacedMembers) {
        ok = resolvesToThisProgram(symbol) && ok;
    }
    ok = runtimeRefusesWrappingCount() && ok;
    return ok ? 0 : 1;
}
