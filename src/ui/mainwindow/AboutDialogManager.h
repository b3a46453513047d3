#pragma once
// The program's About dialog: the splash picture beside the program's name,
// version, build date and notices, with OK and "View License". "View License"
// opens one licence window, the dialog's child, that shows the LICENSE.txt of
// the program's folder; hiding the dialog closes it too.
//
//   auto* about = new Receiver::AboutDialogManager(mainWindow, "About", false, Qt::WindowStaysOnTopHint);
//   about->show();
#include <QDialog>

#include <memory>

class QHideEvent;

namespace Ui {
class AboutDialog;
}

namespace Utilities {
class TextViewer;
}

namespace Receiver {

class AboutDialogManager : public QDialog
{
    Q_OBJECT
public:
    AboutDialogManager(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags);
    ~AboutDialogManager() override;

public Q_SLOTS:
    // Shows the licence window: made on the first call at 650 x 500 and
    // (25, 25), then shown again where the user left it.
    void slotDisplayLicense();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Ui::AboutDialog> m_form;
    Utilities::TextViewer* m_licenseViewer = nullptr; // a child of the dialog once made
};

} // namespace Receiver
