#pragma once
// The scripted Sender's codec object: keeps what the receiver sets and offers
// all four codecs, the system's own first, unless scripted otherwise.
#include "support/SenderScripts.h"

#include <KvrCodec/ICodecIntf.h>

#include <memory>
#include <mutex>
#include <vector>

namespace QxTest {

class ScriptedCodec : public KvrCodec::ICodecIntf
{
public:
    explicit ScriptedCodec(std::shared_ptr<const SenderScripts> scripts);

    void setCodec(KvrCodec::ImageCodec codec, const Ice::Current& current) override;
    KvrCodec::ImageCodec getCodec(const Ice::Current& current) override;
    void setQualityFactor(Ice::Int quality, const Ice::Current& current) override;
    Ice::Int getQualityFactor(const Ice::Current& current) override;
    KvrCodec::ImageCodecSeq getSupportedCodecs(const Ice::Current& current) override;
    void setQualityBoost(bool enabled, const Ice::Current& current) override;

    KvrCodec::ImageCodec codec() const;
    Ice::Int qualityFactor() const;
    // Every quality factor the receiver has set, in arrival order.
    std::vector<Ice::Int> qualityFactors() const;
    bool qualityBoost() const;

private:
    const std::shared_ptr<const SenderScripts> m_scripts;
    mutable std::mutex m_mutex;
    KvrCodec::ImageCodec m_codec = KvrCodec::Raw;
    Ice::Int m_quality = 0;
    std::vector<Ice::Int> m_qualities;
    bool m_boost = false;
};

} // namespace QxTest
