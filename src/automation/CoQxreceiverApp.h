#pragma once
// The application object an automation client gets from the class factory
// (ICoQxreceiverApp): releases the receiver's start-up, stops it, reads and
// changes settings, loads and saves settings files, makes session and
// control-panel objects, and keeps the client's exit call-back
// (ICoQxreceiverAppEvents), which it calls when the application's exit signal
// goes out.
//
// Methods run on the client's threads, several at a time. Work that touches
// settings files or makes objects runs on the GUI thread (dispatchToGuiThread);
// the call waits for it unless the receiver's shutdown begins first (E_FAIL).
// Before Start, Stop and the two makers answer E_PENDING.
//
// The call-back is kept in the server's global interface table and fetched
// from it on the thread that calls back; once no automation server exists
// (the receiver is being torn down) nothing is called back.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"
#include "core/CSlot.h"

#include <mutex>
#include <string>

class QEvent;

namespace Receiver {
class IAutomationDirector;
class IReceiverApplication;
} // namespace Receiver

class CoQxreceiverApp : public Receiver::CoQxreceiverUnknownTemplate<ICoQxreceiverApp>
{
public:
    // The class factory's maker: a new object with no reference yet.
    static ICoQxreceiverApp* create(Receiver::IAutomationDirector* director,
                                    Receiver::IReceiverApplication* application);

    // Holds the server-process count while it exists; joins the
    // application's exit signal when there is an application.
    CoQxreceiverApp(Receiver::IAutomationDirector* director, Receiver::IReceiverApplication* application);

    // "Version " and the dotted version number. E_POINTER, E_OUTOFMEMORY.
    HRESULT GetVersion(BSTR* version) override;
    // Releases the start-up wait; S_OK, also again.
    HRESULT Start() override;
    // E_PENDING before Start. Otherwise begins the receiver's orderly stop on
    // the GUI thread and sends the application's exit signal, so an installed
    // call-back hears OnExit before Stop returns. S_OK; E_FAIL (logged) when
    // the stop failed; E_OUTOFMEMORY.
    HRESULT Stop() override;
    // key: the full key ("Qxreceiver.Log.Level"). E_FAIL for an unknown key.
    HRESULT GetProperty(BSTR key, BSTR* value) override;
    // key: the full key, or a per-session key. E_FAIL for a key that is
    // neither registered nor per-session, for a value the setting's type
    // refuses, or a setting that may not change.
    HRESULT SetProperty(BSTR key, BSTR value) override;
    // Regular files only, at most 16 MiB read (AutomationSettingsFile), on the
    // GUI thread. E_FAIL (logged) when the file was not loaded or saved; a
    // missing file is logged and loads nothing (S_OK).
    HRESULT LoadProperties(BSTR fileName) override;
    HRESULT SaveProperties(BSTR fileName) override;
    // Through the installed ICoQxreceiverSessionFactory. E_PENDING before
    // Start; E_OUTOFMEMORY; E_FAIL (logged) for any other failure. The out
    // pointer is null on failure.
    HRESULT CreateReceiverSession(ICoQxreceiverSession** session) override;
    // E_POINTER for null; E_INVALIDARG when the global interface table
    // refuses it; E_FAIL without an automation server. Replaces (and lets go
    // of) a call-back installed before.
    HRESULT AddEventHandler(ICoQxreceiverAppEvents* handler) override;
    // E_FAIL when none is installed.
    HRESULT RemoveEventHandler() override;
    HRESULT IsEventHandlerInstalled(LONG* installed) override;
    // A Receiver::CoQxreceiverControlPanel for the director; results as
    // CreateReceiverSession.
    HRESULT CreateControlPanel(ICoQxreceiverControlPanel** controlPanel) override;
    // Clears the show-splash option; only a later start-up would see it.
    HRESULT DisableSplash() override;

    // Calls the installed call-back's OnExit (the exit slot calls it).
    virtual void onExit();

protected:
    ~CoQxreceiverApp() override;

private:
    struct GuiRequest;

    // The GUI-thread work of the requests; decides by the event's type.
    void runGuiWork(const QEvent& event, GuiRequest& request);
    // CreateReceiverSession and CreateControlPanel: the object made on the
    // GUI thread, into `made` of the request, handed to the client.
    template <class I>
    HRESULT makeForClient(const char* method, I** out, QEvent* (*newEvent)(), I* GuiRequest::*made);
    // LoadProperties and SaveProperties.
    HRESULT runSettingsFileRequest(const char* method, BSTR fileName, QEvent* event);
    // Under m_handlerLock: revokes and lets go of the installed call-back.
    void removeHandlerLocked();

    KvrUtils::CSlot<CoQxreceiverApp> m_exitSlot;
    // The client's pointer as it gave it; also its key in the global
    // interface table. One reference held.
    ICoQxreceiverAppEvents* m_handler = nullptr;
    std::mutex m_handlerLock;
    Receiver::IAutomationDirector* const m_director;
};
