/*
 * Makes sure a fetch gets at most one answer by letting whoever removes it from a shared map send
 * that answer. hold files the callback under a new id and returns a wrapper; the wrapper's
 * answers, its destructor and answerAllEmpty all compete for that map entry. Callbacks run after
 * the mutex is released, so an answer may lead back into this class.
 */
#include "clipboard/ClipboardHeldFetches.h"

#include "app/IceExceptionText.h"
#include "clipboard/ClipboardRecords.h"
#include "core/Log.h"
#include "core/PeerText.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KvrClipboard {

using HeldFetchCallback = AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr;

// Shared with the wrappers, which may outlive the session.
struct ClipboardHeldFetches::Open
{
    mutable std::mutex mutex;
    // Ids are not reused: if calls 0 and 1 are swept away, the next is 2, so an old wrapper cannot
    // take a newer call.
    std::uint64_t next = 0;
    std::map<std::uint64_t, HeldFetchCallback> calls;

    // The call's callback, once: null when it was answered already.
    HeldFetchCallback take(std::uint64_t id)
    {
        // Finding and erasing under one lock lets only one of two racing answers win.
        std::lock_guard<std::mutex> lock(mutex);
        auto found = calls.find(id);
        if (found == calls.end())
            return nullptr;
        // Moved out first, because erase destroys the element that holds it.
        HeldFetchCallback callback = std::move(found->second);
        calls.erase(found);
        return callback;
    }
};

namespace {

void answerHeldFetchEmpty(const HeldFetchCallback& callback)
{
    // Ice and standard exceptions stop here: one leaving the wrapper's destructor would end the
    // program, and one leaving the loop in answerAllEmpty would leave the remaining calls
    // unanswered.
    try {
        callback->ice_response(emptyClipboardRecord());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ClipboardHeldFetches: " << Utilities::iceExceptionText(e));
    } catch (const std::exception& e) {
        QX_LOG_DEBUG("ClipboardHeldFetches: " << Utilities::PeerText(e.what()));
    }
}

// Holds the id, not the callback, so a wrapper kept after answerAllEmpty has nothing left to call.
class HeldFetch : public AMD_ClipboardDeviceSessionIceIntf_getClipboardData
{
public:
    HeldFetch(std::shared_ptr<ClipboardHeldFetches::Open> open, std::uint64_t id)
        : m_open(std::move(open)), m_id(id)
    {
    }

    ~HeldFetch() override
    {
        const HeldFetchCallback callback = m_open->take(m_id);
        if (callback)
            answerHeldFetchEmpty(callback);
    }

    void ice_response(const ClipboardData& data) override
    {
        // The entry is gone before the answer is sent, so if ice_response throws, the caller sees
        // the exception and the destructor does not answer again.
        const HeldFetchCallback callback = m_open->take(m_id);
        if (callback)
            callback->ice_response(data);
    }

    void ice_exception(const std::exception& e) override
    {
        // An exception counts as the answer too; no empty record follows it.
        const HeldFetchCallback callback = m_open->take(m_id);
        if (callback)
            callback->ice_exception(e);
    }

    void ice_exception() override
    {
        const HeldFetchCallback callback = m_open->take(m_id);
        if (callback)
            callback->ice_exception();
    }

private:
    const std::shared_ptr<ClipboardHeldFetches::Open> m_open;
    const std::uint64_t m_id;
};

} // namespace

ClipboardHeldFetches::ClipboardHeldFetches() : m_open(std::make_shared<Open>()) {}

HeldFetchCallback ClipboardHeldFetches::hold(const HeldFetchCallback& callback)
{
    if (!callback)
        return nullptr;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_open->mutex);
        id = m_open->next++;
        m_open->calls.emplace(id, callback);
    }
    return new HeldFetch(m_open, id);
}

std::size_t ClipboardHeldFetches::answerAllEmpty()
{
    std::map<std::uint64_t, HeldFetchCallback> calls;
    {
        std::lock_guard<std::mutex> lock(m_open->mutex);
        // The swap claims all open calls in one step. A call held afterwards is not part of this
        // run and waits for its own answer or the next run.
        calls.swap(m_open->calls);
    }
    for (const auto& call : calls)
        answerHeldFetchEmpty(call.second);
    // Includes calls whose answer failed.
    return calls.size();
}

std::size_t ClipboardHeldFetches::openCalls() const
{
    std::lock_guard<std::mutex> lock(m_open->mutex);
    return m_open->calls.size();
}

} // namespace KvrClipboard
