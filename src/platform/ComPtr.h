#pragma once
// An owning interface pointer: holds one reference, given back when the
// pointer is reset, reassigned or destroyed.
//
//   Platform::ComPtr<IClassFactory> factory;
//   HRESULT hr = unknown->QueryInterface(IID_IClassFactory, factory.putVoid());
//   Platform::ComPtr<IUnknown> other(raw);        // adds a reference
//   auto adopted = Platform::ComPtr<IUnknown>::adopt(raw); // takes one over
#include "platform/ComUnknown.h"

#include <utility>

namespace Platform {

template <class T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference to object.
    explicit ComPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over the reference the caller owns.
    static ComPtr adopt(T* object)
    {
        ComPtr pointer;
        pointer.m_object = object;
        return pointer;
    }

    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(m_object, nullptr); }

    // Gives back the reference held and returns the slot for an out
    // parameter that stores a new one.
    T** put()
    {
        reset();
        return &m_object;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace Platform
