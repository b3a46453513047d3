#pragma once
// The program's About dialog: the splash picture beside the program's name,
// version, build date and notices, with OK and "View License".
#include <QDialog>

namespace Receiver {

class AboutDialogManager : public QDialog
{
    Q_OBJECT
public:
    AboutDialogManager(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags);
    ~AboutDialogManager() override;

public Q_SLOTS:
    void slotDisplayLicense();
};

} // namespace Receiver
