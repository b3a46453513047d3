#pragma once
// The scripted Sender's table of operation scripts, keyed by object (identity
// name) and operation. "*" stands for any object, or for any operation of the
// object's interface (never for the ice_ operations every object answers).
// The most specific entry wins: object and operation, object and "*", "*" and
// operation, "*" and "*".
#include "support/OperationScript.h"

#include <Ice/Ice.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace QxTest {

class SenderScripts
{
public:
    void set(const std::string& object, const std::string& operation, OperationScript script);
    void remove(const std::string& object, const std::string& operation);
    void clear();

    // The script for a request; an empty script when none applies.
    OperationScript find(const std::string& object, const std::string& operation) const;

    // The scripted result of the request's operation, or the servant's own.
    template <class T> T answer(const Ice::Current& current, T own) const
    {
        const OperationScript script = find(current.id.name, current.operation);
        if (!script.hasAnswer()) {
            return own;
        }
        if (const T* scripted = std::any_cast<T>(&script.answerValue())) {
            return *scripted;
        }
        throw std::logic_error("scripted answer of " + current.id.name + "." + current.operation +
                               " has the wrong type");
    }

    // Waits for a scripted delay. Returns early, false, once the delays are
    // released; every later delay then returns at once.
    bool sleepFor(std::chrono::milliseconds time) const;
    void releaseDelays();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    bool m_delaysReleased = false;
    std::map<std::pair<std::string, std::string>, OperationScript> m_scripts;
};

} // namespace QxTest
