#pragma once
// One piece of queued clipboard work: a clipboard end builds it, stores its
// payload, and hands it to its AsyncOperationThread, which calls execute once
// on the worker thread (or drops it unexecuted when the worker stops).
#include <memory>

namespace KvrClipboard {

class IAsyncOperation
{
public:
    IAsyncOperation() = default;
    virtual ~IAsyncOperation();

    IAsyncOperation(const IAsyncOperation&) = delete;
    IAsyncOperation& operator=(const IAsyncOperation&) = delete;

    virtual void execute() = 0;
};

typedef std::shared_ptr<IAsyncOperation> IAsyncOperationPtr;

} // namespace KvrClipboard
