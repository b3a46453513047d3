#include "plugins/GetDisplayWindowObject.h"

#include "plugins/ReceiverPluginDisplayWindow.h"

namespace Receiver {

GetDisplayWindowObject::GetDisplayWindowObject(IPluginDirector* director, int sessionNumber)
    : m_director(director), m_sessionNumber(sessionNumber)
{
}

GetDisplayWindowObject::~GetDisplayWindowObject() = default;

void GetDisplayWindowObject::run()
{
    result = ReceiverPluginDisplayWindow::create(m_director, m_sessionNumber);
}

} // namespace Receiver
