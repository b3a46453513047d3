#pragma once
// The main window's help viewer: it keeps the file viewer it was built with,
// so a configured browser never replaces the help's opener.
#include "ui/HelpViewer.h"

namespace Utilities {

class Win32HelpViewer : public HelpViewer
{
public:
    Win32HelpViewer(const QString& helpFile, const FileViewer& viewer);
    ~Win32HelpViewer() override;

    // Does nothing.
    void setFileViewer(const FileViewer& viewer) override;
};

} // namespace Utilities
