#pragma once
// The handler of the setting "Hotkeys.SetupModeSequence": the key sequence
// that enters setup mode, installed under id 0 in every input system. A
// sequence of 2 to 5 key events separated by ", " is valid; an invalid one
// is reported, and the default (or, while a hot-key lock is set, nothing) is
// installed in its place. The setting keeps the text it was given.
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class HotkeysSetupModeSequenceHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Hotkeys.SetupModeSequence";

    explicit HotkeysSetupModeSequenceHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void enableUi(bool enabled) override;
    void updateDomain(QString value) override;
    void updateProperty(QString value) override;

private:
    bool isValid(const QString& sequence) const;
    // Both the hot-key group lock and the sequence's own lock are set.
    static bool isUnlocked();

    const QString m_separator;
};

} // namespace Receiver
