#pragma once
// The codec object of the legacy image path: it owns the decoder of the
// selected codec and passes each update to it. It has the shape of the codec
// interface's servant but is used in-process only: each worker of the
// threaded decoder owns one, and the receiver call-back servant makes one to
// learn which codecs this receiver decodes. Not safe for concurrent use.
//
// Construction selects RAW. The quality factor is taken from each payload:
// setting it changes nothing and getQualityFactor answers 65. A value outside
// the enumeration leaves no decoder, and updates are then dropped.
#include "codecs/IDecoder.h"

#include <KvrCodec/ICodecIntf.h>

#include <memory>

namespace KvrCodec {

class DecoderImpl : public ICodecIntf
{
public:
    DecoderImpl();
    ~DecoderImpl() override;

    void setCodec(ImageCodec codec, const Ice::Current& current = Ice::emptyCurrent) override;
    ImageCodec getCodec(const Ice::Current& current = Ice::emptyCurrent) override;
    void setQualityFactor(Ice::Int quality, const Ice::Current& current = Ice::emptyCurrent) override;
    Ice::Int getQualityFactor(const Ice::Current& current = Ice::emptyCurrent) override;
    ImageCodecSeq getSupportedCodecs(const Ice::Current& current = Ice::emptyCurrent) override;
    void setQualityBoost(bool enabled, const Ice::Current& current = Ice::emptyCurrent) override;

    // Decodes one update with the current decoder; without one nothing
    // happens. A rectangle that is empty or not wholly inside the target is
    // dropped whatever the codec.
    void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target);

    // The current decoder (null when there is none).
    IDecoder* decoder() const { return m_decoder.get(); }

private:
    // As an integer: a caller in this process may pass a value outside the
    // enumeration (a peer cannot: the enumeration is checked when read).
    int m_type = Raw;
    ImageCodecSeq m_supportedCodecs;
    std::unique_ptr<IDecoder> m_decoder;
};

using DecoderImplPtr = IceUtil::Handle<DecoderImpl>;

} // namespace KvrCodec
