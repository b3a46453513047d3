#pragma once
// The reference-counted base of the plug-in host's component objects: one
// interface I, answered under its own identifier and IUnknown's, nothing
// else (no IDispatch, no aggregation).
//
// An object starts with no reference; whoever makes it adds the one that
// the receiver of the pointer owns, and the last Release destroys it:
//
//   auto* adapter = new ComToVirtualChannelAdapter(...);
//   adapter->AddRef();
//   *channel = adapter;
//
// liveObjects() counts the objects of each IUnknownImpl<I> that exist, so
// that tests can see every object of a family go.
#include "platform/ComUnknown.h"

#include <atomic>

namespace KvrPlugin {

template <class I> class IUnknownImpl : public I
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (riid == Platform::iidOf<I>() || riid == IID_IUnknown) {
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

    virtual ~IUnknownImpl() { --liveCounter(); }

    IUnknownImpl(const IUnknownImpl&) = delete;
    IUnknownImpl& operator=(const IUnknownImpl&) = delete;

    static int liveObjects() { return liveCounter().load(); }

protected:
    IUnknownImpl() { ++liveCounter(); }

private:
    static std::atomic<int>& liveCounter()
    {
        static std::atomic<int> counter{0};
        return counter;
    }

    std::atomic<LONG> m_referenceCount{0};
};

} // namespace KvrPlugin
