#pragma once
// A GUI-thread work object that reports to its waiter whether the work
// succeeded and, when it raised a std::exception, that exception's text.
//
//   class GetSessionObject : public Utilities::PostObject {
//       void run() override { ... }          // GUI thread; may throw
//   public:
//       Result result;
//   };
//
//   auto work = Utilities::CustomEventObject::create<GetSessionObject>(...);
//   work->post(new GetSessionEvent);
//   if (!work->waitForDone())
//       throw ...;                           // shutdown: the work did not run
//   if (!work->isSucceeded())
//       throw SomeException(work->getErrorText());
//   use(work->result);
//
// Lifetime, waiting and giving up are those of CustomEventObject.
#include "core/CustomEventObject.h"

#include <atomic>
#include <string>

namespace Utilities {

class PostObject : public CustomEventObject
{
    Q_OBJECT
public:
    PostObject();

    // True once run() has returned normally.
    bool isSucceeded() const;
    // True once run() has been attempted (same as isDone()).
    bool isFinished() const;
    // The what() of the std::exception that run() raised; empty otherwise.
    // Read it after the wait has returned true.
    const std::string& getErrorText() const;

protected:
    ~PostObject() override;

    void runWork() override;

private:
    std::atomic<bool> m_succeeded{false};
    std::string m_errorText;
};

} // namespace Utilities
