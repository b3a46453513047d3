#pragma once
// Matches the hot-key sequences (the setup-mode sequence and the two
// Ctrl+Alt+End orders) in the stream of modifier, Space and End transitions
// of a view, and answers for each key or mouse action whether its owner
// passes, drops, holds or replays keys.
#include "input/keybd/SpecialKeySequence.h"

#include <QObject>

#include <vector>

namespace Receiver {

class SpecialKeySequenceFilter : public QObject
{
    Q_OBJECT
public:
    // The filter's key codes.
    enum Code {
        LeftShiftDown = 0, LeftShiftUp = 1, RightShiftDown = 2, RightShiftUp = 3, ShiftDown = 4, ShiftUp = 5,
        SpaceDown = 6, SpaceUp = 7, MouseAction = 8,
        LeftCtrlDown = 9, LeftCtrlUp = 10, RightCtrlDown = 11, RightCtrlUp = 12, CtrlDown = 13, CtrlUp = 14,
        LeftAltDown = 15, LeftAltUp = 16, RightAltDown = 17, RightAltUp = 18, AltDown = 19, AltUp = 20,
        EndDown = 21, EndUp = 22,
        NoCode = -1
    };
    enum Verdict { Pass = 0, Drop = 1, Hold = 2, ReplayAndPass = 3, Discard = 4, ReplayAndDrop = 5 };

    SpecialKeySequenceFilter();
    ~SpecialKeySequenceFilter() override;

    int handleSpecialKey(int code);
    // Replaces the sequence with the record's id.
    void addSequence(SpecialKeySequence sequence);
    void removeSequence(int id);
    void setQuasiMode(bool on);
    bool isQuasiMode() const { return m_quasiMode; }
    void setSendFirstKey(bool on);
    void setKeyRepeat(bool on);
    void reset();

Q_SIGNALS:
    void signalQuasiSequenceActivated(int id);
    void signalQuasiSequenceDeactivated(int id);
    void signalQuasiKey(unsigned short quasiKey);

protected:
    // For an ordinary key (not one of the alphabet).
    int abandon();

private:
    bool anyStarted() const;
    bool anyActive() const;
    void clearAll();

    std::vector<SpecialKeySequence> m_sequences;
    bool m_quasiMode = false;
    int m_releaseCode = 0;
    int m_lastCode = NoCode;
    int m_suppressedCode = NoCode;
    bool m_sendFirstKey = true;
    bool m_keyRepeat = false;
    std::size_t m_position = 0;
};

} // namespace Receiver
