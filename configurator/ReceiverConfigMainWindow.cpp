/*
 * Builds the editor's window in code and then wires it. buildForm creates the widgets and names
 * those that are looked up later; connectForm finds them by these names, so it has to run second.
 * After that a menu click travels through the signal mapper as a decimal index to onTabClicked,
 * which moves the checked button and the visible page together. Saving is a synchronous exchange:
 * onSaveClicked raises a flag, emits save(), and then sees from a second flag whether
 * showErrorMessage was called before the emit returned.
 */
#include "configurator/ReceiverConfigMainWindow.h"

#include "configurator/EditorDialogs.h"
#include "configurator/StandardEditorDialogs.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalMapper>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ConfigApp {

namespace {

Q_LOGGING_CATEGORY(mainWindowLog, "qx.configurator.window")

const int kWindowWidth = 800;
const int kWindowHeight = 510;
// The footer gets what this leaves of the window: 510 - 450 = 60 pixels. The menu needs 8 x 45 =
// 360 of the 450, and a stretch below the buttons fills the other 90.
const int kRowHeight = 450;
const int kMenuWidth = 200;
const int kMenuButtonHeight = 45;

struct PageEntry
{
    const char* menuText;
    const char* containerName;
};

// The position in this table is the page index: entry i becomes button i and widget i of the
// stack, so the order must match PageIndex. A missing entry would still compile and leave null
// texts at the end.
const PageEntry kPages[ReceiverConfigMainWindow::PageCount] = {
    {"General", "generalPageWidget"},   {"Image and Display", "imagePageWidget"},
    {"Audio", "audioPageWidget"},       {"Network", "networkPageWidget"},
    {"Kv Tarvo", "kvTarvoPageWidget"},  {"USB", "usbPageWidget"},
    {"Hotkeys", "hotkeysPageWidget"},   {"Logging", "loggingPageWidget"},
};

// The selectors #menu and #footer match object names given in buildForm; renaming a widget there
// silently drops its style. The :checked rule is what marks the current page in the menu.
const char* const kStyleSheet =
    "QWidget { font-family: \"DejaVu Sans\"; font-size: 9pt; }\n"
    "QWidget#menu { background-color: #2b3a4a; }\n"
    "QWidget#menu QPushButton { color: #e8ecf0; background-color: #2b3a4a; border: none;"
    " text-align: left; padding-left: 16px; }\n"
    "QWidget#menu QPushButton:checked { background-color: #4a6a8a; font-weight: bold; }\n"
    "QWidget#footer { border-top: 1px solid #b0b8c0; }\n";

// Shared by buildForm and connectForm. onTabClicked puts the same name together from the prefix
// and the mapped text, so a change to the prefix has to be made there too.
QString menuButtonName(int index)
{
    return QStringLiteral("menuButton") + QString::number(index);
}

} // namespace

// m_dialogs is filled before a slot can run, and setDialogs replaces a null argument, so the slots
// use it without a check.
ReceiverConfigMainWindow::ReceiverConfigMainWindow(QWidget* parent)
    : QMainWindow(parent), m_dialogs(std::make_shared<StandardEditorDialogs>())
{
    buildForm();
    connectForm();
}

ReceiverConfigMainWindow::~ReceiverConfigMainWindow() = default;

void ReceiverConfigMainWindow::buildForm()
{
    setObjectName(QStringLiteral("ReceiverConfigMainWindow"));
    setWindowTitle(QStringLiteral("QXS Receiver Configuration"));
    setWindowIcon(QIcon(QString::fromLatin1(StandardEditorDialogs::kWindowIcon)));
    setFixedSize(kWindowWidth, kWindowHeight);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QWidget(central);
    row->setObjectName(QStringLiteral("pageRow"));
    row->setFixedSize(kWindowWidth, kRowHeight);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    m_menu = new QWidget(row);
    m_menu->setObjectName(QStringLiteral("menu"));
    m_menu->setAttribute(Qt::WA_StyledBackground);
    m_menu->setFixedSize(kMenuWidth, kRowHeight);
    auto* menuLayout = new QVBoxLayout(m_menu);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(0);

    m_pageList = new QStackedWidget(row);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setFixedSize(kWindowWidth - kMenuWidth, kRowHeight);

    // Button and container i are made in the same pass. The stack numbers its widgets in the order
    // they are added, which is what makes the menu position usable as a page index.
    for (int i = 0; i < PageCount; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kPages[i].menuText), m_menu);
        button->setObjectName(menuButtonName(i));
        button->setCheckable(true);
        button->setFixedSize(kMenuWidth, kMenuButtonHeight);
        menuLayout->addWidget(button);
        auto* container = new QWidget(m_pageList);
        container->setObjectName(QString::fromLatin1(kPages[i].containerName));
        m_pageList->addWidget(container);
    }
    menuLayout->addStretch(1);
    rowLayout->addWidget(m_menu);
    rowLayout->addWidget(m_pageList);

    auto* footer = new QWidget(central);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setFixedSize(kWindowWidth, kWindowHeight - kRowHeight);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 12, 16, 12);
    const auto addButton = [&](const char* text, const char* name) {
        auto* button = new QPushButton(QString::fromLatin1(text), footer);
        button->setObjectName(QString::fromLatin1(name));
        footerLayout->addWidget(button);
    };
    addButton("Restore to default", "restorePB");
    // The stretch between the buttons keeps Restore at the left edge and pushes Cancel and Save to
    // the right.
    footerLayout->addStretch(1);
    addButton("Cancel", "cancelPB");
    addButton("Save", "savePB");

    column->addWidget(row);
    column->addWidget(footer);
    setCentralWidget(central);
    // Has to agree with connectForm, which checks button 0 as the current one without going
    // through onTabClicked.
    m_pageList->setCurrentIndex(GeneralPageIndex);
}

void ReceiverConfigMainWindow::connectForm()
{
    m_mapper = new QSignalMapper(this);
    for (int i = 0; i < PageCount; ++i) {
        auto* button = m_menu->findChild<QPushButton*>(menuButtonName(i));
        // map() is overloaded, so the version without arguments must be picked explicitly. It
        // identifies the button by the signal's sender, and the bool that clicked carries is
        // dropped.
        connect(button, &QPushButton::clicked, m_mapper, qOverload<>(&QSignalMapper::map));
        // The mapping is text, not a number: the Audio button, for example, sends "2", which
        // onTabClicked uses both as a name suffix and as an index.
        m_mapper->setMapping(button, QString::number(i));
    }
    m_currentButton = m_menu->findChild<QPushButton*>(menuButtonName(0));
    // setChecked emits toggled but not clicked, so this first selection does not pass through the
    // mapper.
    m_currentButton->setChecked(true);
    connect(m_mapper, &QSignalMapper::mappedString, this, &ReceiverConfigMainWindow::onTabClicked);

    connect(findChild<QPushButton*>(QStringLiteral("cancelPB")), &QPushButton::clicked, this, &QWidget::close);
    connect(findChild<QPushButton*>(QStringLiteral("savePB")), &QPushButton::clicked, this,
            &ReceiverConfigMainWindow::onSaveClicked);
    connect(findChild<QPushButton*>(QStringLiteral("restorePB")), &QPushButton::clicked, this,
            &ReceiverConfigMainWindow::onRestoreClicked);
}

void ReceiverConfigMainWindow::setDialogs(std::shared_ptr<EditorDialogs> dialogs)
{
    m_dialogs = dialogs ? std::move(dialogs) : std::make_shared<StandardEditorDialogs>();
}

// The stack answers null for an index outside its range, and that null is passed on to the caller.
QWidget* ReceiverConfigMainWindow::pageContainer(int index) const
{
    return m_pageList->widget(index);
}

// With General shown, a click on Audio arrives as "2": menuButton0 is unchecked, menuButton2
// becomes the current button and the stack turns to widget 2.
void ReceiverConfigMainWindow::onTabClicked(const QString& index)
{
    auto* button = m_menu->findChild<QPushButton*>(QStringLiteral("menuButton") + index);
    const int page = index.toInt();
    // toInt turns unreadable text into 0, which would pass the range test by itself; the failed
    // button lookup is what rejects it. Returning here leaves the button and the page as they
    // were.
    if (!button || page < 0 || page >= PageCount)
        return;
    // The clicked button has toggled itself already; the one of the page
    // shown before is unchecked, even when it is the same button.
    m_currentButton->setChecked(false);
    m_currentButton = button;
    m_pageList->setCurrentIndex(page);
}

void ReceiverConfigMainWindow::onRestoreClicked()
{
    const bool confirmed = m_dialogs->confirmRestore(
        QStringLiteral("This will restore all properties in Receiver to their default values. \n"
                       "Please make sure to close QXS Receiver before restoring."),
        QStringLiteral("Do you really want to restore?"));
    if (confirmed)
        Q_EMIT restoreDefaultConfigFile();
}

void ReceiverConfigMainWindow::showErrorMessage(const QString& message)
{
    // A failure reported outside a save is shown but not recorded, so it cannot keep the window
    // open later.
    if (m_saving)
        m_saveFailed = true;
    // Also on the standard error, for a run without anyone at the screen.
    qCWarning(mainWindowLog).noquote() << message;
    m_dialogs->showMessage(message);
}

void ReceiverConfigMainWindow::onSaveClicked()
{
    // Both flags are set before the signal goes out, so a failure left from an earlier attempt
    // does not count against this one.
    m_saving = true;
    m_saveFailed = false;
    // The slots that do the writing must be connected directly. A queued one would run after
    // m_saving is cleared, and the window would close before its failure was known.
    Q_EMIT save();
    m_saving = false;
    if (!m_saveFailed)
        close();
}

} // namespace ConfigApp

#include "moc_ReceiverConfigMainWindow.cpp"
