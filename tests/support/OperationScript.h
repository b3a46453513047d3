#pragma once
// What the scripted Sender does with one operation instead of its default:
// wait first, call a hook, answer "operation does not exist", raise a user
// exception, or return a given result. Built by chaining, e.g.
//   OperationScript().delay(std::chrono::milliseconds(200)).answer(KvrCodec::Nc)
#include <Ice/Ice.h>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace QxTest {

class OperationScript
{
public:
    using Hook = std::function<void(const Ice::Current&)>;

    // The result the servant returns, of exactly the operation's C++ result type
    // (an ImageCodecSeq, an int, a proxy handle of the declared interface ...);
    // a text literal stands for a std::string.
    template <class T> OperationScript& answer(T result)
    {
        if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
            return setAnswer(std::string(result));
        } else {
            return setAnswer(std::move(result));
        }
    }
    OperationScript& delay(std::chrono::milliseconds time);
    OperationScript& raise(const Ice::UserException& exception);
    OperationScript& notExist();
    // Runs on the dispatch thread before the servant, with the request's
    // Current: the place to call the receiver back over current.con.
    OperationScript& onCall(Hook hook);

    bool hasAnswer() const { return m_answer.has_value(); }
    const std::any& answerValue() const { return m_answer; }
    std::chrono::milliseconds delayTime() const { return m_delay; }
    const std::shared_ptr<const Ice::UserException>& exception() const { return m_exception; }
    bool operationMissing() const { return m_notExist; }
    const Hook& hook() const { return m_hook; }
    bool empty() const;

private:
    OperationScript& setAnswer(std::any result);

    std::any m_answer;
    std::chrono::milliseconds m_delay{0};
    std::shared_ptr<const Ice::UserException> m_exception;
    bool m_notExist = false;
    Hook m_hook;
};

} // namespace QxTest
