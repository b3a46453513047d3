// Bounds checks for counts a peer announces in an Ice stream.
//
// Every sequence on the wire starts with its element count, and the reader
// must refuse a count the message cannot possibly hold before it allocates or
// copies anything for it. The Ice 3.7.8 run time of Debian 12 does that check
// in 32-bit signed arithmetic: count x minimum element size, and the position
// plus that product, wrap for counts near 2^31. A forged count then passes,
// and the run time copies gigabytes out of a small buffer (a crash) or
// allocates gigabytes for the elements. A proxy's endpoint count is not
// checked at all: the run time reserves room for every announced endpoint
// (16 GiB for 0x7fffffff) before it reads the first one.
//
// This file defines the two Ice::InputStream members involved, with exactly
// the signatures of <Ice/InputStream.h>, and is linked into every executable
// that links the Ice run time. libIce calls both members through the dynamic
// linker (it is not linked -Bsymbolic), and an executable's definition comes
// first in the global symbol lookup, so the run time's own unmarshalling code
// (and the generated code, statically) uses the definitions below. The build
// checks that this holds for every executable (cmake/IceInterposition.cmake).
#include <Ice/InputStream.h>
#include <Ice/LocalException.h>
#include <Ice/Proxy.h>

#include <dlfcn.h>

#include <climits>
#include <cstdint>

namespace {

// The least number of bytes one endpoint of a marshalled proxy takes: its
// type (short) and an empty encapsulation (int size, two version bytes).
constexpr std::int64_t kMinEndpointSize = 2 + 4 + 2;

// The least number of bytes a marshalled string takes (its size byte).
constexpr std::int64_t kMinStringSize = 1;

} // namespace

// Reads a sequence count and checks it against the bytes left in the buffer.
//
// `minSize` is the least number of bytes one element takes on the wire. While
// the elements of an enclosing sequence are being read, the stream remembers
// where the outermost sequence started (_startSeq) and how many bytes it and
// the sequences inside it need at the least (_minSeqSize); a nested sequence
// adds its own minimum to that running total, so a sequence of a million
// empty-looking inner sequences is still bounded by the buffer. Once the read
// position has passed that minimum, the next sequence starts a new total.
//
// Everything is computed in 64 bits, so no count up to 2^31 - 1 and no
// element size can wrap; a sequence that cannot fit raises
// UnmarshalOutOfBoundsException before its caller allocates anything.
Ice::Int Ice::InputStream::readAndCheckSeqSize(int minSize)
{
    const Ice::Int count = readSize(); // refuses negative counts itself
    if (count == 0) {
        return 0;
    }

    const std::int64_t elementSize = minSize > 0 ? minSize : 0;
    const std::int64_t needed = static_cast<std::int64_t>(count) * elementSize;
    const std::int64_t position = i - b.begin();
    const std::int64_t bufferSize = static_cast<std::int64_t>(b.size());

    std::int64_t start = position;
    std::int64_t total = needed;
    const bool insideEnclosing =
        _startSeq != -1 && position <= static_cast<std::int64_t>(_startSeq) + _minSeqSize;
    if (insideEnclosing) {
        start = _startSeq;
        total = static_cast<std::int64_t>(_minSeqSize) + needed;
    }

    // The stream keeps the running total in ints; a buffer beyond 2 GiB cannot
    // come from a peer (message sizes are ints as well).
    if (start + total > bufferSize || start > INT_MAX || total > INT_MAX) {
        throw Ice::UnmarshalOutOfBoundsException(__FILE__, __LINE__);
    }
    _startSeq = static_cast<int>(start);
    _minSeqSize = static_cast<int>(total);
    return count;
}

// Reads a proxy, after checking that the number of endpoints it announces fits
// in the bytes left in the buffer.
//
// The proxy is read by the run time's own definition of this member (found
// with dlsym(RTLD_NEXT): the next definition after this executable's, which is
// libIce's). Before that, the fields in front of the endpoint count are
// walked - identity, facet, mode, secure flag and, from encoding 1.1 on, the
// protocol and encoding versions - and the count is checked in 64 bits like a
// sequence count. The read position is then put back, so the run time reads
// the proxy from its start.
void Ice::InputStream::read(ObjectPrx& v)
{
    using RuntimeRead = void (*)(Ice::InputStream*, ObjectPrx&);
    static const RuntimeRead runtimeRead = reinterpret_cast<RuntimeRead>(
        dlsym(RTLD_NEXT, "_ZN3Ice11InputStream4readERN11IceInternal11ProxyHandleIN8IceProxy3Ice6ObjectEEE"));
    if (runtimeRead == nullptr) {
        throw Ice::MarshalException(__FILE__, __LINE__, "the Ice run time's proxy reader is missing");
    }

    const Container::iterator proxyStart = i;
    const auto skipString = [this] { skip(static_cast<size_type>(readSize())); };
    const auto remaining = [this] { return static_cast<std::int64_t>(b.end() - i); };

    const Ice::Int nameSize = readSize(); // identity name
    skip(static_cast<size_type>(nameSize));
    skipString(); // identity category
    // An identity with an empty name marks a null proxy: nothing follows it.
    if (nameSize != 0) {
        const Ice::Int facets = readSize();
        if (facets * kMinStringSize > remaining()) {
            throw Ice::UnmarshalOutOfBoundsException(__FILE__, __LINE__);
        }
        for (Ice::Int facet = 0; facet < facets; ++facet) {
            skipString();
        }
        skip(2); // mode byte and secure flag
        if (getEncoding() != Ice::Encoding_1_0) {
            skip(4); // protocol and encoding versions
        }
        const Ice::Int endpoints = readSize();
        if (static_cast<std::int64_t>(endpoints) * kMinEndpointSize > remaining()) {
            throw Ice::UnmarshalOutOfBoundsException(__FILE__, __LINE__);
        }
    }

    i = proxyStart;
    runtimeRead(this, v);
}
