// Opening the main window's settings window: from the settings button's click
// to the first paint of the settings page with the window at 600 pixels,
// against a plain dialog holding the same form (the same count and classes of
// widgets) without style sheets, from show() to its first paint. Also the
// cost of building the control form with all its forms against building that
// dialog. Offscreen unless a display is given.
#include "QtBenchmarkMain.h"
#include "ui/KvMainWindow.h"
#include "ui/mainwindow/ControlForm.h"
#include "ui_OptionsWidget.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QStackedWidget>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

class BenchControlForm : public ControlForm
{
public:
    using ControlForm::ControlForm;
    void setHeaderButtonsEnabled(bool) override {}
};

// Notes the first paint of one widget.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == m_widget && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget* m_widget;
};

// Runs the event loop until the watch saw a paint; false after many rounds.
bool waitForPaint(const PaintWatch& watch, const std::function<bool()>& also = [] { return true; })
{
    for (int round = 0; round < 100000 && !(watch.painted && also()); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.painted && also();
}

struct MainWindow
{
    MainWindow()
    {
        host = std::make_unique<KvMainWindow>();
        host->setAttribute(Qt::WA_DeleteOnClose, false);
        form = new BenchControlForm(host.get());
        QObject::connect(form->optionsPB, SIGNAL(clicked()), form, SLOT(optionsClicked()));
        host->setMaximumContentSize(form->minimumSize());
        host->scrollArea->setWidget(form);
        host->resizeContent(form->minimumWidth(), form->minimumHeight());
    }
    std::unique_ptr<KvMainWindow> host;
    BenchControlForm* form = nullptr;
};

// The settings form on a plain dialog with every style sheet taken away.
std::unique_ptr<QDialog> plainDialog(Ui::OptionsWidget& ui)
{
    auto dialog = std::make_unique<QDialog>();
    ui.setupUi(dialog.get());
    dialog->setStyleSheet(QString());
    for (QWidget* widget : dialog->findChildren<QWidget*>())
        widget->setStyleSheet(QString());
    dialog->resize(698, 600);
    return dialog;
}

void BM_OpenSettingsWindow(benchmark::State& state)
{
    MainWindow window;
    window.host->show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QWidget* page = window.form->optionsWindow();
    for (auto _ : state) {
        PaintWatch watch(page);
        QElapsedTimer timer;
        timer.start();
        window.form->optionsPB->click();
        const bool painted = waitForPaint(watch, [&] { return window.host->height() == 600; });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!painted) {
            state.SkipWithError("the settings page was never painted at 600 pixels");
            break;
        }
        // Closed again, outside the measurement.
        state.PauseTiming();
        window.form->optionsPB->click();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ShowPlainDialog(benchmark::State& state)
{
    Ui::OptionsWidget ui;
    std::unique_ptr<QDialog> dialog = plainDialog(ui);
    for (auto _ : state) {
        PaintWatch watch(dialog.get());
        QElapsedTimer timer;
        timer.start();
        dialog->show();
        const bool painted = waitForPaint(watch);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!painted) {
            state.SkipWithError("the dialog was never painted");
            break;
        }
        state.PauseTiming();
        dialog->hide();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowPlainDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BuildMainWindowForms(benchmark::State& state)
{
    for (auto _ : state) {
        MainWindow window;
        benchmark::DoNotOptimize(window.form);
        state.PauseTiming();
        window.host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildMainWindowForms)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BuildPlainDialog(benchmark::State& state)
{
    for (auto _ : state) {
        Ui::OptionsWidget ui;
        std::unique_ptr<QDialog> dialog = plainDialog(ui);
        benchmark::DoNotOptimize(dialog.get());
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPlainDialog)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
