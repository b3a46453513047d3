#pragma once
// Keyboard input while connected: key messages go to the Sender through the
// facade, watched for the hot-key sequences. Keys that may begin a sequence
// are held back until it completes (setup mode, or Ctrl+Alt+Delete for the
// Ctrl+Alt+End orders) or fails (they are replayed). In setup mode nothing is
// forwarded and key releases become setup-mode keys; G toggles game mode.
#include "input/KeyboardController.h"
#include "input/SpecialKeySequenceControl.h"
#include "input/WinSpecialKeySequenceFilter.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Receiver {

class KeyboardInputAccepted : public QObject, public KeyboardController, public SpecialKeySequenceControl
{
    Q_OBJECT
public:
    explicit KeyboardInputAccepted(std::shared_ptr<InputSystemFacade> facade);
    ~KeyboardInputAccepted() override;

    bool winEvent(MSG* message, intptr_t* result) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void synchronizeLockKeys(QEvent* event) override;

    // Texts such as "Shift Down, Space Down, Space Up"; the id replaces an earlier one.
    void addSpecialKeySequence(const std::string& sequenceText, int id) override;
    void removeSpecialKeySequence(int id) override;
    void enableSendFirstKeyInSequence() override;
    void disableSendFirstKeyInSequence() override;
    void enableKeyRepeat() override;
    void disableKeyRepeat() override;

    // Called by the router operator on entering and leaving setup mode.
    virtual void setQuasiMode(bool on);
    bool isQuasiMode() const { return m_quasiMode; }

public Q_SLOTS:
    void slotQuasiSequenceActivated(int id);
    void slotQuasiSequenceDeactivated(int id);
    void slotQuasiMode(bool on);
    void slotQuasiKey(unsigned short key);

private:
    bool forward(const MSG& msg);
    void replayHeld();

    std::vector<MSG> m_heldMessages;
    std::unique_ptr<WinSpecialKeySequenceFilter> m_filter;
    bool m_quasiMode = false;
};

} // namespace Receiver
