#pragma once
// The directory that tells which Senders the logged-on user may reach.
#include <QWidget>

namespace Receiver {

class Directory : public QWidget
{
    Q_OBJECT
public:
    Directory() : QWidget(nullptr) {}

    // Drops and renews any remote session.
    virtual void invalidateProxy() = 0;
    // Determines the user (and domain) to look up; false when it cannot.
    virtual bool getUserName() = 0;
};

} // namespace Receiver
