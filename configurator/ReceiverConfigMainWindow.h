#pragma once
// The settings editor's main window: a fixed 800 x 510 window with a menu
// column of eight checkable page buttons ("menuButton0" to "menuButton7"),
// the page area "pageList" with one container widget per page, and the
// footer buttons "restorePB", "cancelPB" and "savePB". The pages lay out
// their editors on their containers.
//
// Save asks for the file to be written (save()) and closes the window unless
// a failure was reported meanwhile through showErrorMessage; Cancel closes;
// Restore asks for confirmation first and then asks for the template
// (restoreDefaultConfigFile()), leaving the window open. GUI thread only.
#include <QMainWindow>
#include <QString>

#include <memory>

class QPushButton;
class QSignalMapper;
class QStackedWidget;

namespace ConfigApp {

class EditorDialogs;

class ReceiverConfigMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The pages in menu order: their indexes in pageList.
    enum PageIndex {
        GeneralPageIndex = 0,
        ImagePageIndex = 1,
        AudioPageIndex = 2,
        NetworkPageIndex = 3,
        KvTarvoPageIndex = 4,
        UsbPageIndex = 5,
        HotkeysPageIndex = 6,
        LoggingPageIndex = 7,
        PageCount = 8,
    };

    explicit ReceiverConfigMainWindow(QWidget* parent = nullptr);
    ~ReceiverConfigMainWindow() override;

    // The message boxes; null restores the toolkit's own.
    void setDialogs(std::shared_ptr<EditorDialogs> dialogs);
    EditorDialogs* dialogs() const { return m_dialogs.get(); }

    // The container widget of each page: the parent of that page's editors.
    QWidget* pageContainer(int index) const;
    QWidget* generalPage() const { return pageContainer(GeneralPageIndex); }
    QWidget* imagePage() const { return pageContainer(ImagePageIndex); }
    QWidget* audioPage() const { return pageContainer(AudioPageIndex); }
    QWidget* networkPage() const { return pageContainer(NetworkPageIndex); }
    QWidget* kvTarvoPage() const { return pageContainer(KvTarvoPageIndex); }
    QWidget* usbPage() const { return pageContainer(UsbPageIndex); }
    QWidget* hotkeysPage() const { return pageContainer(HotkeysPageIndex); }
    QWidget* loggingPage() const { return pageContainer(LoggingPageIndex); }

    // The menu button of the page shown, whether or not it is checked.
    QPushButton* currentMenuButton() const { return m_currentButton; }

Q_SIGNALS:
    // The changes are to be written into the file.
    void save();
    // The file is to be replaced by the built-in template and read again.
    void restoreDefaultConfigFile();

public Q_SLOTS:
    // Shows the page of that index (decimal text) and unchecks the button
    // of the page shown before.
    void onTabClicked(const QString& index);
    // Asks for confirmation, then for the template.
    void onRestoreClicked();
    // Shows a failure in a message box. During a save it also keeps the
    // window open.
    void showErrorMessage(const QString& message);

private Q_SLOTS:
    void onSaveClicked();

private:
    void buildForm();
    void connectForm();

    QWidget* m_menu = nullptr;
    QStackedWidget* m_pageList = nullptr;
    QSignalMapper* m_mapper = nullptr;
    QPushButton* m_currentButton = nullptr;
    std::shared_ptr<EditorDialogs> m_dialogs;
    bool m_saving = false;
    bool m_saveFailed = false;
};

} // namespace ConfigApp
