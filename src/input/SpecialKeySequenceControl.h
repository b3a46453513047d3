#pragma once
// The hot-key sequence settings of a view: sequence id 0 is the setup-mode
// sequence, ids 1 and 2 the two Ctrl-Alt-End orders that send Ctrl-Alt-Delete.
#include <string>

namespace Receiver {

class SpecialKeySequenceControl
{
public:
    virtual ~SpecialKeySequenceControl() = default;
    virtual void addSpecialKeySequence(const std::string& sequenceText, int id) = 0;
    virtual void removeSpecialKeySequence(int id) = 0;
    virtual void enableSendFirstKeyInSequence() = 0;
    virtual void disableSendFirstKeyInSequence() = 0;
    virtual void enableKeyRepeat() = 0;
    virtual void disableKeyRepeat() = 0;
};

} // namespace Receiver
