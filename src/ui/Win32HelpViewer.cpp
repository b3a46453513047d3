/*
 * Passes the help file and viewer to the base class and ignores later viewer changes.
 */
#include "ui/Win32HelpViewer.h"

namespace Utilities {

Win32HelpViewer::Win32HelpViewer(const QString& helpFile, const FileViewer& viewer)
    : HelpViewer(helpFile, viewer)
{
}

Win32HelpViewer::~Win32HelpViewer() = default;

void Win32HelpViewer::setFileViewer(const FileViewer& /*viewer*/) {}

} // namespace Utilities
