#include "clipboard/ClipboardPullDelivery.h"

#include "core/Log.h"

#include <IceUtil/Exception.h>

#include <exception>
#include <utility>

namespace KvrClipboard {

void ClipboardPullDelivery::keep(const IAsyncOperationPtr& operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.push_back(operation);
}

void ClipboardPullDelivery::runKept()
{
    for (;;) {
        IAsyncOperationPtr operation;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_kept.empty())
                return;
            operation = std::move(m_kept.front());
            m_kept.pop_front();
        }
        try {
            operation->execute();
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ClipboardPullDelivery::runKept(): " << e);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ClipboardPullDelivery::runKept(): " << e.what());
        } catch (...) {
            QX_LOG_ERROR("ClipboardPullDelivery::runKept(): unknown exception");
        }
    }
}

} // namespace KvrClipboard
