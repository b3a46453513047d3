#include "JlsTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace JlsTestKit {

namespace {

struct JlsCrossCase
{
    int components;
    int interleave;
    int near;
    int bits;
    int transform;
};

std::string jlsCrossName(const JlsCrossCase& c)
{
    std::ostringstream name;
    name << "components " << c.components << " ILV " << c.interleave << " NEAR " << c.near << " P " << c.bits
         << " transform " << c.transform;
    return name.str();
}

// Every combination of the table; the cases one of the codecs does not
// support are left out by the caller.
std::vector<JlsCrossCase> jlsCrossCases()
{
    std::vector<JlsCrossCase> cases;
    for (int components : {1, 3, 4})
        for (int interleave : {0, 1, 2})
            for (int near : {0, 2})
                for (int bits : {8, 12, 16})
                    cases.push_back({components, interleave, near, bits, 0});
    return cases;
}

// What the codec itself supports: near-lossless 16-bit samples are decoded
// line-interleaved only and never encoded; 16-bit samples are never plane
// buffered.
bool jlsOwnDecodes(const JlsCrossCase& c)
{
    if (c.bits > 8 && c.near > 0 && c.interleave == 2)
        return false;
    return !(c.bits > 8 && c.interleave == 0 && c.components > 1);
}

bool jlsOwnEncodes(const JlsCrossCase& c)
{
    return jlsOwnDecodes(c) && !(c.bits > 8 && c.near > 0);
}

} // namespace

// Both directions: our streams decode in CharLS and CharLS's streams decode
// here, exactly when lossless and within NEAR otherwise. (The colour
// transforms are crossed below, one way: CharLS writes its transform segment
// before the frame header, where the header search passes over it.)
TEST(JlsCharlsCrossCheck, EachCodecDecodesTheOthersStreams)
{
    int fromCharls = 0;
    int toCharls = 0;
    for (const JlsCrossCase& c : jlsCrossCases()) {
        SCOPED_TRACE(jlsCrossName(c));
        const JlsImage source = makeImage(45, 21, c.components, c.bits, 7u + c.bits + c.components);
        const JlsOptions options{c.interleave, c.near, c.transform, 0};
        // CharLS takes one component with ILV 0 only, and some other cases
        // not at all: those are left out.
        const JlsResult charlsStream = encodeCharls(source, options);
        if (!charlsStream.ok)
            continue;
        if (jlsOwnDecodes(c)) {
            ++fromCharls;
            JlsImage decoded;
            const JlsResult own = decodeOwn(charlsStream.bytes, decoded);
            ASSERT_TRUE(own.ok) << own.messages;
            EXPECT_LE(maxDifference(source, decoded), c.near);
            EXPECT_GE(maxDifference(source, decoded), 0);
        }
        if (jlsOwnEncodes(c)) {
            ++toCharls;
            const JlsResult ownStream = encodeOwn(source, options);
            ASSERT_TRUE(ownStream.ok) << ownStream.messages;
            JlsImage byCharls;
            const JlsResult charls = decodeCharls(ownStream.bytes, byCharls);
            ASSERT_TRUE(charls.ok) << charls.messages;
            EXPECT_LE(maxDifference(source, byCharls), c.near);
            EXPECT_GE(maxDifference(source, byCharls), 0);
        }
    }
    EXPECT_GE(fromCharls, 30);
    EXPECT_GE(toCharls, 24);
    std::printf("JPEG-LS cases crossed: %d from CharLS, %d to CharLS\n", fromCharls, toCharls);
}

// Transforms 1 to 3 against HP1 to HP3: which component order (as given, or
// the first and third swapped for our codec) makes CharLS decode our stream
// back to the source. Transform 1 is symmetric in its outer components and
// agrees either way; transforms 2 and 3 treat component 0 as blue and code
// their components in another order than HP2 and HP3, so no order agrees.
TEST(JlsCharlsCrossCheck, ColourTransformComponentOrder)
{
    struct Expected
    {
        int transform;
        bool asGiven;
        bool swapped;
    };
    for (const Expected& e :
         {Expected{1, true, true}, Expected{2, false, false}, Expected{3, false, false}}) {
        for (int interleave : {1, 2}) {
            SCOPED_TRACE("transform " + std::to_string(e.transform) + " ILV " + std::to_string(interleave));
            const JlsImage source = makeImage(33, 17, 3, 8, 99u);
            const JlsOptions options{interleave, 0, e.transform, 0};
            for (bool swap : {false, true}) {
                const JlsResult stream = encodeOwn(swap ? swapFirstAndThird(source) : source, options);
                ASSERT_TRUE(stream.ok) << stream.messages;
                JlsImage byCharls;
                ASSERT_TRUE(decodeCharls(stream.bytes, byCharls).ok);
                const bool agrees = maxDifference(swap ? swapFirstAndThird(source) : source, byCharls) == 0;
                EXPECT_EQ(agrees, swap ? e.swapped : e.asGiven) << (swap ? "swapped" : "as given");
            }
        }
    }
}

} // namespace JlsTestKit
