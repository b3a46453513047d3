// What the settings page's gesture list keeps across many edits: N times an
// action is recorded for one of the gestures (cycling through them) and
// saved through the list's controller, which stores it and rebuilds the
// list; the rows it let go are disposed of between saves, as the event loop
// does. Offscreen, in a temporary configuration folder holding the shipped
// default file, with the touch user interface on. Reports as counters
//   rows_live     row widgets alive after the saves,
//   list_items    items in the list widget,
//   gestures      gestures of the stored mapping,
//   actions       actions of the stored mapping,
// and prints them; rows_live must equal gestures (a mismatch is an error).
#include "QtBenchmarkMain.h"
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "gestures/ui/GestureTranslationController.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "gestures/ui/IGestureSettingsHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Receiver;

class SettingsHost : public IGestureSettingsHost
{
public:
    QListWidget* gestureListWidget() const override { return m_list.get(); }

private:
    std::unique_ptr<QListWidget> m_list = std::make_unique<QListWidget>();
};

// The gestures of the shipped default file, by type and fingers.
const std::pair<const char*, int> kGestures[] = {{"Press", 1},     {"SwipeLeft", 1}, {"SwipeRight", 1},
                                                 {"SwipeDown", 1}, {"SwipeUp", 1},   {"Tap", 3},
                                                 {"Press", 3},     {"Press", 4}};

int liveRows(QListWidget* list)
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return list->findChildren<GestureTranslationItem*>().size();
}

void BM_SavesWithListRebuild(benchmark::State& state)
{
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    const QString folder = home.path() + QStringLiteral("/Vexholm/Qxview Software");
    QDir().mkpath(folder);
    QFile::copy(QString::fromUtf8(QX_BENCH_DEFAULT_GESTURE_CONFIG),
                folder + QStringLiteral("/GestureToActionConfig.xml"));
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    registry->remove(GestureToActionMappingFacade::zindraName());
    registry->set(TouchPreference::zindraName(), std::make_shared<TouchPreference>([] { return true; }));

    const int saves = int(state.range(0));
    SettingsHost host;
    auto controller = std::make_unique<GestureTranslationController>(&host);
    QListWidget* list = host.gestureListWidget();
    for (auto _ : state) {
        for (int i = 0; i < saves; ++i) {
            const auto& gesture = kGestures[i % 8];
            controller->onEditAction(gesture.first, gesture.second);
            const int key = 0x41 + i % 26;
            controller->onKeyUpdated(key, true);
            controller->onKeyUpdated(key, false);
            controller->onSaveAction();
            state.PauseTiming();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }

    const int rows = liveRows(list);
    const auto facade = registry->get<GestureToActionMappingFacade>();
    const int gestures = int(facade->listGestures().size());
    const int actions = int(facade->listActions().size());
    state.counters["rows_live"] = rows;
    state.counters["list_items"] = list->count();
    state.counters["gestures"] = gestures;
    state.counters["actions"] = actions;
    std::printf("after %d saves with a rebuild each: %d live rows, %d list items, %d gestures, %d actions\n",
                saves * int(state.iterations()), rows, list->count(), gestures, actions);
    if (rows != gestures || list->count() != gestures)
        state.SkipWithError("the list keeps rows of earlier rebuilds");

    controller.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    registry->remove(GestureToActionMappingFacade::zindraName());
    registry->remove(TouchPreference::zindraName());
}
BENCHMARK(BM_SavesWithListRebuild)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true);
}
