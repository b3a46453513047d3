#pragma once
// The file viewer for help pages: it starts its program (the desktop's opener
// or a configured browser) on the file. Its default program is "xdg-open" as
// found on PATH, empty when there is none.
#include "ui/FileViewer.h"

namespace Utilities {

class ChmViewer : public FileViewer
{
public:
    explicit ChmViewer(const QString& program);
    ChmViewer(const ChmViewer& other);
    ~ChmViewer() override;

    FileViewer* clone() const override;
    QString defaultProgram() const override;

    // "xdg-open" as found on PATH; empty when missing.
    static QString opener();
};

} // namespace Utilities
