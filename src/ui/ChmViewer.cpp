#include "ui/ChmViewer.h"

#include <QStandardPaths>

namespace Utilities {

ChmViewer::ChmViewer(const QString& program) : FileViewer(program) {}

// A copy has the same program and no launched process.
ChmViewer::ChmViewer(const ChmViewer& other) : FileViewer(other.program()) {}

ChmViewer::~ChmViewer() = default;

FileViewer* ChmViewer::clone() const
{
    return new ChmViewer(*this);
}

QString ChmViewer::defaultProgram() const
{
    return opener();
}

QString ChmViewer::opener()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

} // namespace Utilities
