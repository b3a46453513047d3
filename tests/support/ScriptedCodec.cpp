/*
 * Keeps the codec, quality factor and boost flag a receiver sets, under one mutex, and gives them
 * back to remote callers and to the test. The remote getters pass the stored value through the
 * scripts, so a script can change the reply while the const accessors still show what was set.
 */
#include "support/ScriptedCodec.h"

#include <utility>

namespace QxTest {

ScriptedCodec::ScriptedCodec(std::shared_ptr<const SenderScripts> scripts) : m_scripts(std::move(scripts)) {}

void ScriptedCodec::setCodec(KvrCodec::ImageCodec codec, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codec = codec;
}

KvrCodec::ImageCodec ScriptedCodec::getCodec(const Ice::Current& current)
{
    // codec() takes and releases m_mutex before answer runs, so a scripted answer does not hold up
    // the setters.
    return m_scripts->answer(current, codec());
}

void ScriptedCodec::setQualityFactor(Ice::Int quality, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quality = quality;
    // Repeats are kept: 80, 80, 60 leaves m_quality at 60 and three entries here.
    m_qualities.push_back(quality);
}

Ice::Int ScriptedCodec::getQualityFactor(const Ice::Current& current)
{
    return m_scripts->answer(current, qualityFactor());
}

KvrCodec::ImageCodecSeq ScriptedCodec::getSupportedCodecs(const Ice::Current& current)
{
    return m_scripts->answer(
        current, KvrCodec::ImageCodecSeq{KvrCodec::Fenra, KvrCodec::Nc, KvrCodec::JpegLs, KvrCodec::Raw});
}

void ScriptedCodec::setQualityBoost(bool enabled, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boost = enabled;
}

KvrCodec::ImageCodec ScriptedCodec::codec() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_codec;
}

Ice::Int ScriptedCodec::qualityFactor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quality;
}

std::vector<Ice::Int> ScriptedCodec::qualityFactors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_qualities;
}

bool ScriptedCodec::qualityBoost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boost;
}

} // namespace QxTest
