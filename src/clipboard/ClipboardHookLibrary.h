#pragma once
// The clipboard hook library, loaded by its full path and bound export by
// export. It is usable only when the file loads and all sixteen exports are
// found; otherwise nothing of it stays loaded and the reason is kept.
#include "clipboard-hook/KvrClipboard.h"

#include <string>

namespace KvrClipboard {

class ClipboardHookLibrary
{
public:
    enum Status { Loaded, NotFound, MissingExport };

    explicit ClipboardHookLibrary(const std::string& path);
    ~ClipboardHookLibrary();
    ClipboardHookLibrary(const ClipboardHookLibrary&) = delete;
    ClipboardHookLibrary& operator=(const ClipboardHookLibrary&) = delete;

    Status status() const { return m_status; }
    bool loaded() const { return m_status == Loaded; }
    // The first export that was not found (MissingExport).
    const std::string& missingExport() const { return m_missingExport; }
    // What the loader said when the file or an export could not be had.
    const std::string& loaderError() const { return m_loaderError; }
    // Leaves the file loaded when this object goes (a thread that may still
    // call into it outlives the owner).
    void keepLoaded() { m_keepLoaded = true; }

    // The exports, in the order they are bound; null unless Loaded.
    decltype(&::StartAPCThread) StartAPCThread = nullptr;
    decltype(&::StopAPCThread) StopAPCThread = nullptr;
    decltype(&::QxsChangeClipboardChain) QxsChangeClipboardChain = nullptr;
    decltype(&::QxsCloseClipboard) QxsCloseClipboard = nullptr;
    decltype(&::QxsEmptyClipboard) QxsEmptyClipboard = nullptr;
    decltype(&::QxsEnumClipboardFormats) QxsEnumClipboardFormats = nullptr;
    decltype(&::QxsGetClipboardData) QxsGetClipboardData = nullptr;
    decltype(&::QxsGetClipboardFormatName) QxsGetClipboardFormatName = nullptr;
    decltype(&::QxsGetClipboardOwner) QxsGetClipboardOwner = nullptr;
    decltype(&::QxsOpenClipboard) QxsOpenClipboard = nullptr;
    decltype(&::QxsRegisterClipboardFormat) QxsRegisterClipboardFormat = nullptr;
    decltype(&::QxsSetClipboardData) QxsSetClipboardData = nullptr;
    decltype(&::QxsSetClipboardViewer) QxsSetClipboardViewer = nullptr;
    decltype(&::QxsAddClipboardFormatListener) QxsAddClipboardFormatListener = nullptr;
    decltype(&::QxsRemoveClipboardFormatListener) QxsRemoveClipboardFormatListener = nullptr;
    decltype(&::QxsGetClipboardSequenceNumber) QxsGetClipboardSequenceNumber = nullptr;

private:
    template <class Function> bool bind(Function& slot, const char* name);
    void forgetExports();

    void* m_handle = nullptr;
    Status m_status = NotFound;
    std::string m_missingExport;
    std::string m_loaderError;
    bool m_keepLoaded = false;
};

} // namespace KvrClipboard
