#pragma once
// The base of the commands a listener adapter queues on its family's command
// thread: one call of one plug-in listener method. The command holds a
// reference of its own on the listener and the texts it passes, made when
// the event is reported and freed with the command, run or not. A failed
// call writes the command's text to the log at ERROR level; nothing else
// happens. A command for a null listener does nothing.
#include "core/ICommand.h"
#include "core/Log.h"
#include "platform/ComPtr.h"
#include "plugins/ComValueConversions.h"

#include <string>
#include <vector>

namespace KvrPlugin {

template <class Listener> class ComListenerCommand : public Utilities::ICommand
{
public:
    ~ComListenerCommand() override
    {
        for (BSTR text : m_texts)
            SysFreeString(text);
    }

    void execute() final
    {
        if (!m_listener)
            return;
        if (FAILED(call(*m_listener)))
            QX_LOG_ERROR(m_failureText);
    }

protected:
    ComListenerCommand(Listener* listener, const char* failureText)
        : m_listener(listener), m_failureText(failureText)
    {
    }

    virtual HRESULT call(Listener& listener) = 0;

    // A BSTR of the text that the command owns; raises
    // Platform::ComException(E_OUTOFMEMORY) when it cannot be made.
    BSTR own(const std::string& text)
    {
        m_texts.reserve(m_texts.size() + 1);
        m_texts.push_back(stringToBstr(text));
        return m_texts.back();
    }

private:
    Platform::ComPtr<Listener> m_listener;
    const char* const m_failureText;
    std::vector<BSTR> m_texts;
};

} // namespace KvrPlugin
