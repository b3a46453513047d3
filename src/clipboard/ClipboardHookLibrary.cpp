/*
 * Loads a shared library at run time and fills a fixed set of function pointers from its exports,
 * all or none. The constructor does the whole job and reports the outcome in m_status, so callers
 * must see Loaded before they use a pointer.
 */
#include "clipboard/ClipboardHookLibrary.h"

#include <dlfcn.h>

namespace KvrClipboard {

ClipboardHookLibrary::ClipboardHookLibrary(const std::string& path)
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // exports out of symbol lookup for other libraries.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror may return null, which must not be assigned to a std::string.
        const char* error = dlerror();
        m_loaderError = error ? error : "";
        m_status = NotFound;
        return;
    }
    // Stops at the first failure, which m_missingExport then names. Without QxsCloseClipboard, for
    // instance, three slots are already filled and the rest are not tried.
    const bool all =
        bind(StartAPCThread, "StartAPCThread") && bind(StopAPCThread, "StopAPCThread") &&
        bind(QxsChangeClipboardChain, "QxsChangeClipboardChain") &&
        bind(QxsCloseClipboard, "QxsCloseClipboard") && bind(QxsEmptyClipboard, "QxsEmptyClipboard") &&
        bind(QxsEnumClipboardFormats, "QxsEnumClipboardFormats") &&
        bind(QxsGetClipboardData, "QxsGetClipboardData") &&
        bind(QxsGetClipboardFormatName, "QxsGetClipboardFormatName") &&
        bind(QxsGetClipboardOwner, "QxsGetClipboardOwner") && bind(QxsOpenClipboard, "QxsOpenClipboard") &&
        bind(QxsRegisterClipboardFormat, "QxsRegisterClipboardFormat") &&
        bind(QxsSetClipboardData, "QxsSetClipboardData") &&
        bind(QxsSetClipboardViewer, "QxsSetClipboardViewer") &&
        bind(QxsAddClipboardFormatListener, "QxsAddClipboardFormatListener") &&
        bind(QxsRemoveClipboardFormatListener, "QxsRemoveClipboardFormatListener") &&
        bind(QxsGetClipboardSequenceNumber, "QxsGetClipboardSequenceNumber");
    if (!all) {
        // The slots filled so far point into the library, so they are cleared before it is closed.
        // The null handle then keeps the destructor from closing it twice.
        forgetExports();
        dlclose(m_handle);
        m_handle = nullptr;
        m_status = MissingExport;
        return;
    }
    m_status = Loaded;
}

ClipboardHookLibrary::~ClipboardHookLibrary()
{
    // With m_keepLoaded set the handle is not closed, so code in the library stays mapped after
    // this object is gone.
    if (m_handle && !m_keepLoaded)
        dlclose(m_handle);
}

template <class Function> bool ClipboardHookLibrary::bind(Function& slot, const char* name)
{
    // Drops any earlier error, so the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address) {
        const char* error = dlerror();
        m_loaderError = error ? error : "";
        m_missingExport = name;
        return false;
    }
    // The cast is unchecked: the slot's declared signature must match the export.
    slot = reinterpret_cast<Function>(address);
    return true;
}

// Must cover every slot the constructor binds, or a failed load would leave a dangling pointer.
void ClipboardHookLibrary::forgetExports()
{
    StartAPCThread = nullptr;
    StopAPCThread = nullptr;
    QxsChangeClipboardChain = nullptr;
    QxsCloseClipboard = nullptr;
    QxsEmptyClipboard = nullptr;
    QxsEnumClipboardFormats = nullptr;
    QxsGetClipboardData = nullptr;
    QxsGetClipboardFormatName = nullptr;
    QxsGetClipboardOwner = nullptr;
    QxsOpenClipboard = nullptr;
    QxsRegisterClipboardFormat = nullptr;
    QxsSetClipboardData = nullptr;
    QxsSetClipboardViewer = nullptr;
    QxsAddClipboardFormatListener = nullptr;
    QxsRemoveClipboardFormatListener = nullptr;
    QxsGetClipboardSequenceNumber = nullptr;
}

} // namespace KvrClipboard
