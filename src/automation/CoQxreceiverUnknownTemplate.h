#pragma once
// The reference-counted base of the receiver's automation objects: one
// interface I, answered under the identifier given to the constructor and
// under IUnknown's, nothing else (no IDispatch, no IMarshal, no
// aggregation).
//
// An object starts with no reference; its maker adds the one the receiver of
// the pointer owns, and the last Release destroys it:
//
//   auto* panel = new Receiver::CoQxreceiverControlPanel(director);
//   panel->AddRef();
//   *controlPanel = panel;
#include "platform/ComUnknown.h"

#include <atomic>

namespace Receiver {

template <class I> class CoQxreceiverUnknownTemplate : public I
{
public:
    // S_OK with one reference more for IUnknown and the object's own
    // identifier; E_NOINTERFACE (and a null result) for any other; E_POINTER
    // for a null result pointer.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == *m_iid) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return static_cast<ULONG>(++m_referenceCount); }

    ULONG Release() override
    {
        const LONG left = --m_referenceCount;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    virtual ~CoQxreceiverUnknownTemplate() = default;

    CoQxreceiverUnknownTemplate(const CoQxreceiverUnknownTemplate&) = delete;
    CoQxreceiverUnknownTemplate& operator=(const CoQxreceiverUnknownTemplate&) = delete;

protected:
    explicit CoQxreceiverUnknownTemplate(const IID& iid) : m_iid(&iid) {}

private:
    std::atomic<LONG> m_referenceCount{0};
    const IID* m_iid;
};

} // namespace Receiver
