/*
 * Serves a library description through the ITypeLib interface. The description is held by
 * reference and never changed, so it must outlive the object. Texts and attributes go out as fresh
 * copies that the caller gives back, BSTRs with SysFreeString and the TLIBATTR with
 * ReleaseTLibAttr. GUIDs are stored as text and parsed on each request, so a malformed one shows
 * up as E_FAIL there and not at construction.
 */
#include "platform/ComTypeLibObject.h"

#include <new>
#include <optional>
#include <string>

namespace Platform {

namespace {

// A BSTR of an ASCII text of the description; a null BSTR for none.
HRESULT allocate(const char* text, BSTR* result)
{
    // A caller may want only one of the two texts, so a null out pointer is success and nothing is
    // allocated.
    if (result == nullptr)
        return S_OK;
    *result = nullptr;
    if (text == nullptr)
        return S_OK;
    std::u16string wide;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
    // UTF-16 unit.
    for (const char* c = text; *c != '\0'; ++c)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    *result = SysAllocString(wide.c_str());
    return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

} // namespace

ComTypeLibObject::ComTypeLibObject(const ComTypeLibDescription& description)
    : m_description(description)
{
}

ComTypeLibObject::~ComTypeLibObject() = default;

HRESULT ComTypeLibObject::QueryInterface(const IID& riid, void** object)
{
    if (object == nullptr)
        return E_INVALIDARG;
    *object = nullptr;
    if (riid != IID_ITypeLib && riid != IID_IUnknown)
        return E_NOINTERFACE;
    *object = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
}

ULONG ComTypeLibObject::AddRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG ComTypeLibObject::Release()
{
    // The result of this one atomic decrement decides. If the counter were read again, two threads
    // releasing together could both see zero; no member may be touched once delete has run.
    const int32_t left = --m_references;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

uint32_t ComTypeLibObject::GetTypeInfoCount()
{
    return static_cast<uint32_t>(m_description.typeInfos.size());
}

HRESULT ComTypeLibObject::GetTypeInfoType(uint32_t index, TYPEKIND* kind)
{
    if (kind == nullptr)
        return E_INVALIDARG;
    if (index >= m_description.typeInfos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *kind = m_description.typeInfos[index].kind;
    return S_OK;
}

HRESULT ComTypeLibObject::GetTypeInfoGuid(uint32_t index, GUID* guid)
{
    if (guid == nullptr)
        return E_INVALIDARG;
    if (index >= m_description.typeInfos.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const std::optional<GUID> parsed = parseGuid(m_description.typeInfos[index].guid);
    if (!parsed)
        return E_FAIL;
    *guid = *parsed;
    return S_OK;
}

HRESULT ComTypeLibObject::GetDocumentation(int32_t index, BSTR* name, BSTR* docString)
{
    const char* nameText = nullptr;
    const char* helpText = nullptr;
    if (index == -1) {
        nameText = m_description.name;
        helpText = m_description.helpString;
    } else if (index >= 0 && static_cast<size_t>(index) < m_description.typeInfos.size()) {
        nameText = m_description.typeInfos[static_cast<size_t>(index)].name;
        helpText = m_description.typeInfos[static_cast<size_t>(index)].helpString;
    } else {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT result = allocate(nameText, name);
    if (SUCCEEDED(result))
        result = allocate(helpText, docString);
    // When the help string fails after the name was allocated, the name is freed and nulled, so a
    // failed call leaves the caller nothing to free.
    if (FAILED(result) && name != nullptr) {
        SysFreeString(*name);
        *name = nullptr;
    }
    return result;
}

HRESULT ComTypeLibObject::GetLibAttr(TLIBATTR** attributes)
{
    if (attributes == nullptr)
        return E_INVALIDARG;
    *attributes = nullptr;
    const std::optional<GUID> id = parseGuid(m_description.guid);
    if (!id)
        return E_FAIL;
    *attributes = new (std::nothrow) TLIBATTR{*id,
                               m_description.localeId,
                               m_description.systemKind,
                               m_description.majorVersion,
                               m_description.minorVersion,
                               0};
    return *attributes == nullptr ? E_OUTOFMEMORY : S_OK;
}

void ComTypeLibObject::ReleaseTLibAttr(TLIBATTR* attributes)
{
    // Pairs with the new in GetLibAttr; a null pointer has no effect.
    delete attributes;
}

const ComTypeLibDescription& ComTypeLibObject::GetDescription()
{
    return m_description;
}

} // namespace Platform
