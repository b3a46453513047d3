/*
 * Passes the receiver's calls for one channel on to the shared run. Each call first reports itself
 * to the run's state, and a message is then unpacked, logged and, if two-way, answered. An array
 * that cannot be read as bytes is logged as an error and refused.
 */
#include "ComSampleChannelListener.h"

namespace ComSamplePlugin {

using SamplePlugin::SampleEventLog;

ComSampleChannelListener::ComSampleChannelListener(std::shared_ptr<ComSampleRun> run,
                                                   const std::string& channelId)
    : m_run(std::move(run)), m_channelId(channelId)
{
}

HRESULT ComSampleChannelListener::onReadyToSend()
{
    m_run->state().enterListener();
    m_run->log().write("onReadyToSend " + m_channelId);
    return S_OK;
}

HRESULT ComSampleChannelListener::onMsgAsync(SAFEARRAY* msg)
{
    m_run->state().enterListener();
    ComSampleValues::Bytes bytes;
    if (!ComSampleValues::bytes(msg, bytes)) {
        m_run->log().write("error onMsgAsync " + m_channelId + " not bytes");
        return E_INVALIDARG;
    }
    m_run->log().write("onMsgAsync " + m_channelId + " " + SampleEventLog::hex(bytes));
    if (m_run->mode() == "reentrant") {
        // This runs for each one-way message in the mode, but a repeat finds the run's members
        // already empty.
        m_run->releaseAll();
        m_run->log().write("let go of the receiver objects");
    }
    return S_OK;
}

HRESULT ComSampleChannelListener::onMsgSync(SAFEARRAY* msg, SAFEARRAY** response)
{
    m_run->state().enterListener();
    ComSampleValues::Bytes bytes;
    // response is checked first because the answer is written through it below. The bytes 01 02 03
    // are answered as 03 02 01.
    if (!response || !ComSampleValues::bytes(msg, bytes)) {
        m_run->log().write("error onMsgSync " + m_channelId + " not bytes");
        return E_INVALIDARG;
    }
    m_run->log().write("onMsgSync " + m_channelId + " " + SampleEventLog::hex(bytes));
    *response = ComSampleValues::message(ComSampleValues::Bytes(bytes.rbegin(), bytes.rend())).release();
    return *response ? S_OK : E_OUTOFMEMORY;
}

} // namespace ComSamplePlugin
