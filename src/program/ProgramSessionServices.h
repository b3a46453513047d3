#pragma once
// The program's sessions for the UI director: each session is a
// ReceiverSession on the Ice facade with its own display model, display view
// and media streams. The model and view are made here and wired to the
// session; the streams' frames and the Sender's image updates both land in
// the session's model, which the view paints.
#include "program/ProgramViewSettings.h"
#include "director/ISessionServices.h"

#include <QPointer>

#include <map>
#include <memory>
#include <mutex>

namespace Receiver {

class DisplayModel;
class DisplayView;
class IErrorReporter;
class IMediaStreamSetup;
class IScreenGeometry;
class ProgramViewSession;
class ReceiverSession;

class ProgramSessionServices : public ISessionServices
{
public:
    explicit ProgramSessionServices(std::shared_ptr<IErrorReporter> errors);
    ~ProgramSessionServices() override;

    IReceiverSession* createSession() override;
    QWidget* displayView(IReceiverSession& session) override;
    void connectViewSignals(IReceiverSession& session, QWidget* view) override;
    bool isInitialConnect(IReceiverSession& session) override;
    bool isCodecLossless(IReceiverSession& session) override;
    void viewConnected(QWidget* view) override;
    void viewDisconnected(QWidget* view) override;
    void setViewConnectionWarningColor(QWidget* view, unsigned color) override;
    void setViewSetupModeHighlight(QWidget* view, bool on) override;
    void setViewGameModeEnabled(QWidget* view, bool enabled) override;
    void setViewColorizerEnabled(QWidget* view, bool enabled) override;

    // The session's display model; null for a session not made here.
    std::shared_ptr<DisplayModel> displayModel(int sessionNumber);
    // The view's session as its window sees it; null for an unknown view.
    ProgramViewSession* viewSession(QWidget* view);

private:
    struct Record;

    std::shared_ptr<Record> record(int sessionNumber);
    void forget(int sessionNumber);

    std::shared_ptr<IErrorReporter> m_errors;
    std::shared_ptr<IMediaStreamSetup> m_media;
    std::shared_ptr<IScreenGeometry> m_screens;
    ProgramViewSettings m_settings;
    std::mutex m_mutex;
    std::map<int, std::shared_ptr<Record>> m_records;
};

} // namespace Receiver
