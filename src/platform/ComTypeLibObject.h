#pragma once
// The ITypeLib of a compiled-in library description: what LoadTypeLibEx
// hands out. Created with one reference; freed by its last Release.
#include "platform/ComTypeLib.h"

#include <atomic>

namespace Platform {

class ComTypeLibObject : public ITypeLib
{
public:
    explicit ComTypeLibObject(const ComTypeLibDescription& description);

    HRESULT QueryInterface(const IID& riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    uint32_t GetTypeInfoCount() override;
    HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) override;
    HRESULT GetTypeInfoGuid(uint32_t index, GUID* guid) override;
    HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* docString) override;
    HRESULT GetLibAttr(TLIBATTR** attributes) override;
    void ReleaseTLibAttr(TLIBATTR* attributes) override;
    const ComTypeLibDescription& GetDescription() override;

private:
    virtual ~ComTypeLibObject();

    const ComTypeLibDescription& m_description;
    std::atomic<int32_t> m_references{1};
};

} // namespace Platform
