/*
 * Turns display-window events into commands on a shared command thread, which then call the
 * plug-in's COM listener. Each event method defines its own local Command, which differs from the
 * others in the listener method it calls and in its failure text. The event methods return
 * nothing, so a listener's HRESULT goes to ComListenerCommand and not to whoever raised the event.
 * The adapter holds one reference to the listener for its whole life.
 */
#include "plugins/ComDisplayWindowListenerAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComListenerCommand.h"

namespace KvrPlugin {

ComDisplayWindowListenerAdapter::ComDisplayWindowListenerAdapter(
    ICoDisplayWindowListener* listener, std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_listener(listener), m_commandThread(std::move(commandThread))
{
    // A null listener is accepted: no reference is taken here and the destructor gives none back.
    if (m_listener)
        m_listener->AddRef();
}

ComDisplayWindowListenerAdapter::~ComDisplayWindowListenerAdapter()
{
    // Members are otherwise destroyed after this body, thus after Release(). Should this be the
    // last share, the CommandThread now goes while the adapter still holds its listener reference.
    m_commandThread.reset();
    if (m_listener)
        m_listener->Release();
}

void ComDisplayWindowListenerAdapter::onShow()
{
    class Command : public ComListenerCommand<ICoDisplayWindowListener>
    {
    public:
        explicit Command(ICoDisplayWindowListener* listener)
            : ComListenerCommand(listener, "ComDisplayWindowListenerAdapter::onShow - failed")
        {
        }

    private:
        HRESULT call(ICoDisplayWindowListener& listener) override { return listener.onShow(); }
    };
    m_commandThread->enqueue(std::make_shared<Command>(m_listener));
}

void ComDisplayWindowListenerAdapter::onHide()
{
    class Command : public ComListenerCommand<ICoDisplayWindowListener>
    {
    public:
        explicit Command(ICoDisplayWindowListener* listener)
            : ComListenerCommand(listener, "ComDisplayWindowListenerAdapter::onHide - failed")
        {
        }

    private:
        HRESULT call(ICoDisplayWindowListener& listener) override { return listener.onHide(); }
    };
    m_commandThread->enqueue(std::make_shared<Command>(m_listener));
}

void ComDisplayWindowListenerAdapter::onResize()
{
    class Command : public ComListenerCommand<ICoDisplayWindowListener>
    {
    public:
        explicit Command(ICoDisplayWindowListener* listener)
            : ComListenerCommand(listener, "ComDisplayWindowListenerAdapter::onResize - failed")
        {
        }

    private:
        HRESULT call(ICoDisplayWindowListener& listener) override { return listener.onResize(); }
    };
    // The command carries no size; ICoDisplayWindow::getGeometry is the call that reports it.
    m_commandThread->enqueue(std::make_shared<Command>(m_listener));
}

void ComDisplayWindowListenerAdapter::onMove()
{
    class Command : public ComListenerCommand<ICoDisplayWindowListener>
    {
    public:
        explicit Command(ICoDisplayWindowListener* listener)
            : ComListenerCommand(listener, "ComDisplayWindowListenerAdapter::onMove - failed")
        {
        }

    private:
        HRESULT call(ICoDisplayWindowListener& listener) override { return listener.onMove(); }
    };
    m_commandThread->enqueue(std::make_shared<Command>(m_listener));
}

void ComDisplayWindowListenerAdapter::onRescale()
{
    class Command : public ComListenerCommand<ICoDisplayWindowListener>
    {
    public:
        explicit Command(ICoDisplayWindowListener* listener)
            : ComListenerCommand(listener, "ComDisplayWindowListenerAdapter::onRescale - failed")
        {
        }

    private:
        HRESULT call(ICoDisplayWindowListener& listener) override { return listener.onRescale(); }
    };
    // As with a resize, no values travel along: the factors come from
    // ICoDisplayWindow::getScaleFactors.
    m_commandThread->enqueue(std::make_shared<Command>(m_listener));
}

} // namespace KvrPlugin
