#pragma once
// The directory kept in a plain text file.
#include "display/Directory.h"

#include <QString>

namespace Receiver {

class FileDirectory : public Directory
{
    Q_OBJECT
public:
    FileDirectory() = default;

    void invalidateProxy() override {}

    const QString& userName() const { return m_userName; }
    const QString& domain() const { return m_domain; }

protected:
    QString m_userName;
    QString m_domain;
};

} // namespace Receiver
