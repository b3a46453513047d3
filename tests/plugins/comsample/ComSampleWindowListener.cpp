/*
 * Sends every display-window event through one helper, which enters the listener state, logs the
 * event's name and posts a reading of the window's state. The callbacks differ only in the name
 * they pass, and that name is the text in the log.
 */
#include "ComSampleWindowListener.h"

namespace ComSamplePlugin {

ComSampleWindowListener::ComSampleWindowListener(std::shared_ptr<ComSampleRun> run) : m_run(std::move(run)) {}

HRESULT ComSampleWindowListener::event(const char* name)
{
    m_run->state().enterListener();
    m_run->log().write(name);
    ComSampleRun* run = m_run.get();
    m_run->state().post([run] { run->logWindowState(); });
    return S_OK;
}

HRESULT ComSampleWindowListener::onShow()
{
    return event("onShow");
}

HRESULT ComSampleWindowListener::onHide()
{
    return event("onHide");
}

HRESULT ComSampleWindowListener::onResize()
{
    return event("onResize");
}

HRESULT ComSampleWindowListener::onMove()
{
    return event("onMove");
}

HRESULT ComSampleWindowListener::onRescale()
{
    return event("onRescale");
}

} // namespace ComSamplePlugin
