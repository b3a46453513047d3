#pragma once
// A window of its own that shows the trace-log file as plain text: read-only,
// without line wrapping, in "Courier" 10 points (fontconfig picks a fixed
// font where there is no Courier), 600 by 400 at least. It keeps its file
// path between openings and reloads when asked; a file that cannot be read
// leaves the text as it was. One viewer serves the program; GUI thread only.
//
//   LogfileViewer* viewer = LogfileViewer::instance();
//   viewer->slotSetLogfilePath(path);
//   viewer->slotShowLogfileViewer();
#include "ui/TextViewer.h"

#include <QString>

class QCloseEvent;

namespace Receiver {

class LogfileViewer : public Utilities::TextViewer
{
    Q_OBJECT
public:
    // The program's viewer, made on the first call and kept until the
    // program ends.
    static LogfileViewer* instance();

    explicit LogfileViewer(QWidget* parent = nullptr);
    ~LogfileViewer() override;

    QString logfilePath() const { return file(); }

Q_SIGNALS:
    // The window was closed.
    void signalViewerClosed();

public Q_SLOTS:
    // Shows the window while error dialogs are on.
    void slotShowLogfileViewer();
    // Keeps the path, loads the file and names it in the window title.
    void slotSetLogfilePath(QString path);
    // Reads the file again (nothing with an empty path).
    void slotReloadLogfile();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace Receiver
