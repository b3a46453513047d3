/*
 * Shows one start-up text by the first way that applies: the installed presenter, standard error
 * when there is no display, or a modal message box. The presenter lives in a single mutex-guarded
 * slot that setPresenter() fills and show() reads, so both may be called from different threads.
 */
#include "app/StartupMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <memory>
#include <mutex>

namespace Receiver {

const char* const StartupMessageBox::kTitle = "Kv Qxview Receiver";

namespace {

bool isSet(const char* name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

bool isWindowless(const QString& platform)
{
    return platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"));
}

struct PresenterSlot
{
    std::mutex mutex;
    StartupMessageBox::Presenter presenter;
};

PresenterSlot& presenterSlot()
{
    static PresenterSlot slot;
    return slot;
}

} // namespace

bool StartupMessageBox::hasDisplay()
{
    // An existing application object decides alone: widgets need a QApplication, so a plain
    // QCoreApplication counts as no display. The environment is consulted only before one exists.
    if (QCoreApplication::instance() != nullptr) {
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
               !isWindowless(QGuiApplication::platformName());
    }
    if (isWindowless(qEnvironmentVariable("QT_QPA_PLATFORM")))
        return false;
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

void StartupMessageBox::setPresenter(const Presenter& presenter)
{
    std::lock_guard<std::mutex> lock(presenterSlot().mutex);
    presenterSlot().presenter = presenter;
}

void StartupMessageBox::show(const std::string& text)
{
    // Copied under the lock and called after its release, so a presenter may itself call
    // setPresenter() without deadlock.
    Presenter presenter;
    {
        std::lock_guard<std::mutex> lock(presenterSlot().mutex);
        presenter = presenterSlot().presenter;
    }
    if (presenter) {
        presenter(text);
        return;
    }
    if (!hasDisplay()) {
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        std::fflush(stderr);
        return;
    }
    int argc = 1;
    // QApplication keeps references to argc and argv, so they are declared before it and outlive
    // it.
    char programName[] = "qxreceiver";
    char* argv[] = {programName, nullptr};
    std::unique_ptr<QApplication> temporary;
    if (QCoreApplication::instance() == nullptr)
        temporary.reset(new QApplication(argc, argv));
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kTitle), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::Ok);
    box.exec();
}

} // namespace Receiver
