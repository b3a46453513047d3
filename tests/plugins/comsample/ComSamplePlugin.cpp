/*
 * Passes the plug-in's calls on to a shared run. shutDown only asks the run to end, while the
 * destructor also stops its worker thread.
 */
#include "ComSamplePlugin.h"

namespace ComSamplePlugin {

ComSamplePlugin::ComSamplePlugin(const std::string& folder) : m_run(std::make_shared<ComSampleRun>(folder)) {}

ComSamplePlugin::~ComSamplePlugin()
{
    m_run->stop();
    m_run->log().write("plug-in object released");
}

HRESULT ComSamplePlugin::start()
{
    return m_run->start(this);
}

HRESULT ComSamplePlugin::shutDown()
{
    m_run->log().write("shutDown");
    m_run->requestShutdown();
    return S_OK;
}

} // namespace ComSamplePlugin
