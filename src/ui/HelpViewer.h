#pragma once
// Binds a help file to a file viewer: show() starts the viewer's program on
// the help file. The help viewer keeps its own clone of the file viewer it is
// given.
#include "ui/FileViewer.h"

#include <QString>

#include <memory>

namespace Utilities {

class HelpViewer
{
public:
    HelpViewer(const QString& helpFile, const FileViewer& viewer);
    virtual ~HelpViewer();

    HelpViewer(const HelpViewer&) = delete;
    HelpViewer& operator=(const HelpViewer&) = delete;

    // Replaces the file viewer with a clone of the given one.
    virtual void setFileViewer(const FileViewer& viewer);
    virtual void setHelpFile(const QString& file);
    // The file viewer's resolved program, with native separators.
    virtual QString viewerProgram() const;
    // The file viewer's check of the help file (throws a FileViewerException).
    virtual bool check() const;
    // Opens the help file in the file viewer (throws a FileViewerException).
    virtual void show();
    // The file viewer's handler of a program that ends with a failure (see
    // FileViewer::setFailureHandler); kept for a file viewer set later.
    void setFailureHandler(FileViewer::FailureHandler handler);

    QString helpFile() const { return m_helpFile; }

private:
    std::unique_ptr<FileViewer> m_fileViewer;
    QString m_helpFile;
    FileViewer::FailureHandler m_onFailure;
};

} // namespace Utilities
