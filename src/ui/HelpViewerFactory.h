#pragma once
// Makes the main window's help viewer and file viewers for a configured
// browser. Stateless; one process-wide instance, made on first use.
//
//   std::unique_ptr<Utilities::HelpViewer>
//   help(Utilities::HelpViewerFactory::instance()->createHelpViewer()); help->show();
#include <QString>

namespace Utilities {

class FileViewer;
class HelpViewer;

class HelpViewerFactory
{
public:
    static HelpViewerFactory* instance();

    // A Win32HelpViewer (owned by the caller) that opens helpFilePath() with
    // "xdg-open" as found on PATH (empty when missing).
    HelpViewer* createHelpViewer() const;
    // A ChmViewer (owned by the caller) for the given program.
    FileViewer* createChmViewer(const QString& program) const;

    // "doc/html/en_ww/index.html" in the program's folder.
    static QString helpFilePath();

    HelpViewerFactory(const HelpViewerFactory&) = delete;
    HelpViewerFactory& operator=(const HelpViewerFactory&) = delete;

private:
    HelpViewerFactory() = default;
};

} // namespace Utilities
