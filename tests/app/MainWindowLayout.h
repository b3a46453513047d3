#pragma once
// Click positions in the receiver program's windows for the end-to-end
// tests: the same frameless windows and forms the program shows, laid out
// in the test process without being shown on the screen (their geometry is
// fixed), and xdotool to act on the program's windows.
#include "support/EventLoop.h"
#include "ui/KvMainWindow.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/ControlForm.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>

namespace QxAppTest {

inline int runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Moves the pointer to the position of the X window and clicks there;
// xdotool's exit status.
inline int clickInWindow(WId window, QPoint at)
{
    return runXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                       QString::number(window), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
}

// The buttons the program's main window shows: Connect in normal mode;
// Connect All and Disconnect All in place of it in directory mode, with
// Change... for a directory file.
enum class MainWindowMode {
    Normal,
    DirectoryFile,
    EnterpriseDirectory,
};

// The control form as the program's main window shows it in that mode on a
// desktop: the busy indicator off, no gestures entry in the settings menu.
class LaidOutControlForm : public ControlForm
{
public:
    explicit LaidOutControlForm(QWidget* host, MainWindowMode mode = MainWindowMode::Normal)
        : ControlForm(host)
    {
        if (mode == MainWindowMode::Normal) {
            connectAllPB->hide();
            disconnectPB->hide();
            changePB->hide();
        } else {
            connectPB->hide();
            if (mode == MainWindowMode::EnterpriseDirectory)
                changePB->hide();
        }
        preloader->hide();
        inputComboBox->setEditable(mode == MainWindowMode::Normal);
        if (auto* gestures = optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton7")))
            gestures->hide();
    }
    void setHeaderButtonsEnabled(bool) override {}
};

// Where a window of the program is laid out, for positions in it.
enum class MainWindowPage {
    Connection,
    // The settings window open on its Hotkeys page.
    HotkeySettings,
    // The settings window open on its Performance page.
    PerformanceSettings,
};

// The program's main window on that page, laid out here.
class LaidOutMainWindow
{
public:
    explicit LaidOutMainWindow(MainWindowPage page = MainWindowPage::Connection,
                               MainWindowMode mode = MainWindowMode::Normal)
    {
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        form = new LaidOutControlForm(&window, mode);
        window.setMaximumContentSize(form->minimumSize());
        window.scrollArea->setWidget(form);
        window.resizeContent(form->minimumWidth(), form->minimumHeight());
        window.setWindowFlags(Qt::WindowMinimizeButtonHint);
        window.show();
        QCoreApplication::processEvents();
        if (page == MainWindowPage::HotkeySettings) {
            QMetaObject::invokeMethod(form, "optionsClicked");
            form->showHotkeySettings();
            settle();
        }
        if (page == MainWindowPage::PerformanceSettings) {
            QMetaObject::invokeMethod(form, "optionsClicked");
            if (auto* entry =
                    form->optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton1")))
                entry->click();
            settle();
        }
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The form's visible widget of that name and class; null when none.
    template <class Widget> Widget* find(const char* name) const
    {
        auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&window) ? widget : nullptr;
    }

    // The widget's place in the main window.
    QRect placeOf(const QWidget* widget) const
    {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    }

    KvMainWindow window;
    LaidOutControlForm* form = nullptr;
};

// The centre of the form's button of that name in the program's main window
// on that page in that mode. (-1, -1) when the page has no such visible
// button.
inline QPoint buttonCentreInMainWindow(const char* name, MainWindowPage page = MainWindowPage::Connection,
                                       MainWindowMode mode = MainWindowMode::Normal)
{
    LaidOutMainWindow laidOut(page, mode);
    const QPushButton* button = laidOut.find<QPushButton>(name);
    if (!button)
        return QPoint(-1, -1);
    return laidOut.placeOf(button).center();
}

// The handle of the slider, in the slider's own coordinates.
inline QRect sliderHandleOf(const QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.upsideDown = slider->invertedAppearance();
    option.direction = slider->layoutDirection();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Waits until a grab of the setup-mode field of the program's main window
// (open on its Hotkeys page) equals the field of the same form rendered here
// with the text; on a timeout both pictures are saved in the working folder
// for a look.
inline bool waitForSetupModeFieldShowing(WId window, const QString& text)
{
    LaidOutMainWindow laidOut(MainWindowPage::HotkeySettings);
    auto* field = laidOut.find<Receiver::QuasiLineEditReceiver>("quasiModeLineEdit");
    if (!field)
        return false;
    field->setQuasiSequenceText(text);
    LaidOutMainWindow::settle();
    const QRect place = laidOut.placeOf(field);
    const QImage expected = laidOut.window.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    QImage shown;
    const bool same = QxTest::processEventsUntil(
        [&] {
            shown = QGuiApplication::primaryScreen()
                        ->grabWindow(window, place.x(), place.y(), place.width(), place.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
            return shown == expected;
        },
        30000);
    if (!same) {
        expected.save(QStringLiteral("setup-mode-field-expected.png"));
        shown.save(QStringLiteral("setup-mode-field-shown.png"));
    }
    return same;
}

} // namespace QxAppTest
