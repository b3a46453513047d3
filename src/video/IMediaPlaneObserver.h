#pragma once
#include <Ice/BuiltinSequences.h>

namespace MediaStream {

// Receives every sendData call of a video media plane.
class IMediaPlaneObserver
{
public:
    virtual ~IMediaPlaneObserver() = default;
    virtual void onSendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount,
                            const Ice::ByteSeq& payload) = 0;
};

} // namespace MediaStream
