// Display windows: the menubar hide/show animation of a 1080p window stepped
// every 16 ms (frames per second, state machine against a plain parallel
// group of property animations on the same properties, offscreen), and
// thumbnails per second (smooth scale to 180 x 101 under the model's mutex) against QImage::scaled of the same frame and libyuv's box-filter
// ARGBScale, at 1080p and 4K; nine thumbnail builders at once on two cores.
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/DisplayViewAnimationManager.h"
#include "display/DisplayViewHandle.h"
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/CustomWindow.h"
#include "display/DisplayViewWindow.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IDisplayWindowDirector.h"
#include "display/IDisplayWindowSession.h"
#include "display/ThumbBuilderThread.h"
#include "display/ZoomCalculator.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStateMachine>
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <sched.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSession = 3;

class Session : public Receiver::IDisplayViewSession, public Receiver::IDisplayWindowSession
{
public:
    int sessionId() const override { return kSession; }
    bool isConnected() const override { return true; }
    void setDisplayResolution(int, int, int, int) override {}
    void getDisplayResolution(int& w, int& h) override { w = h = 0; }
    bool hasKeybdMouseSession() const override { return false; }
    bool setMouseSync(bool) override { return false; }
    bool isRelativeMouseMoveSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return false; }
    bool isCodecLossless() const override { return false; }
    bool isLensActive() const override { return false; }
    void lensOrigin(int& x, int& y) const override { x = y = 0; }
    bool isResolutionChangedBySender() const override { return false; }
};

class Settings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string&, int) const override { return false; }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

class Director : public Receiver::IDisplayWindowDirector
{
public:
    explicit Director(Session& s) : session(s) {}
    void disconnectSession(Receiver::DisplayViewWindow*) override {}
    void sendCtrlAltDel(Receiver::DisplayViewWindow*) override {}
    Receiver::IDisplayWindowSession* displaySession(Receiver::DisplayView*) override { return &session; }
    QObject* bordersHandler() override { return nullptr; }
    QObject* imageQualityHandler() override { return nullptr; }
    bool isDisplayConnected(Receiver::DisplayView*) override { return true; }
    QString displayLabel(int) override { return QString(); }
    Session& session;
};

// Advances every running animation by a fixed step on request.
class SteppedDriver : public QAnimationDriver
{
public:
    qint64 elapsed() const override { return m_time; }
    void step(int ms)
    {
        m_time += ms;
        advance();
    }

protected:
    // The animation timer counts from 0 whenever animations start again.
    void start() override
    {
        m_time = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_time = 0;
};

// A bordered 1080p window with its animations started.
struct Shown
{
    Shown()
    {
        Zindra::ZindraRegistry::instance()->set(Receiver::TouchPreference::zindraName(),
                                                std::make_shared<Receiver::TouchPreference>([] { return false; }));
        zoom = Receiver::ZoomCalculator::createById(kSession, new Receiver::ZoomCalculator);
        model.setResolution(1920, 1080);
        view = new Receiver::DisplayView(&session, nullptr, "view", &model, &settings, nullptr);
        view->setMaximumSize(1920, 1080);
        view->resize(1920, 1080);
        window = std::make_unique<Receiver::DisplayViewWindow>(&director, nullptr);
        window->setDisplayView(view);
        view->show();
        window->show();
        window->resize(1920, 1080);
        window->menubar()->bordersPB->setChecked(true);
        window->startAnimations();
        QCoreApplication::processEvents();
    }
    ~Shown()
    {
        window.reset();
        zoom.reset();
        Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(kSession);
    }

    Session session;
    Settings settings;
    Director director{session};
    std::shared_ptr<Receiver::ZoomCalculator> zoom;
    Receiver::DisplayModel model;
    Receiver::DisplayView* view = nullptr;
    std::unique_ptr<Receiver::DisplayViewWindow> window;
};

// Steps the animations until the menubar machine reports the new state.
int stepUntilAssigned(SteppedDriver& driver, Receiver::DisplayViewWindow& window,
                      Receiver::DisplayViewAnimationManager& manager, const bool& assigned)
{
    int frames = 0;
    QCoreApplication::processEvents(); // the machine takes the signal
    for (int i = 0; i < 60 && !assigned; ++i) {
        driver.step(16);
        window.repaint();
        QCoreApplication::processEvents();
        ++frames;
    }
    (void)manager;
    return frames;
}

void BM_MenubarStateMachine(benchmark::State& state)
{
    Shown shown;
    SteppedDriver driver;
    driver.install();
    Receiver::DisplayViewAnimationManager& manager = *shown.window->animationManager();
    bool assigned = false;
    QObject::connect(&manager, &Receiver::DisplayViewAnimationManager::menubarHidden, [&] { assigned = true; });
    QObject::connect(&manager, &Receiver::DisplayViewAnimationManager::menubarShown, [&] { assigned = true; });
    int64_t frames = 0;
    for (auto _ : state) {
        assigned = false;
        shown.window->handle()->clicked(); // hide
        frames += stepUntilAssigned(driver, *shown.window, manager, assigned);
        assigned = false;
        shown.window->handle()->clicked(); // show
        frames += stepUntilAssigned(driver, *shown.window, manager, assigned);
    }
    driver.uninstall();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["frames/cycle"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MenubarStateMachine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MenubarPlainGroup(benchmark::State& state)
{
    Shown shown;
    Receiver::DisplayViewWindow& w = *shown.window;
    Receiver::DisplayViewAnimationManager& m = *w.animationManager();
    CustomWindow& form = *w.form();
    const int width = w.width(), height = w.height();
    QParallelAnimationGroup group;
    auto add = [&group](QObject* target, const char* property, QVariant from, QVariant to) {
        auto* a = new QPropertyAnimation(target, property, &group);
        a->setStartValue(from);
        a->setEndValue(to);
        group.addAnimation(a);
    };
    add(m.menubarOpacity(), "opacity", 1.0, 0.0);
    add(w.borderlessMenubar(), "pos", w.borderlessMenubar()->pos(), QPoint(0, -w.borderlessMenubar()->height()));
    add(form.header, "size", QSize(width - 10, 51), QSize(width - 10, 25));
    add(form.headerLayoutWidget, "geometry", QRect(0, 0, width - 10, 51), QRect(0, 0, width - 10, 25));
    add(form.scrollArea, "geometry", form.scrollArea->geometry(), form.scrollArea->geometry().adjusted(0, -26, 0, 0));
    add(&w, "size", QSize(width, height), QSize(width, height - 26));
    add(w.menubar(), "size", QSize(w.menubar()->width(), 51), QSize(w.menubar()->width(), 25));
    add(w.handle(), "pos", w.handle()->pos(), w.handle()->pos() - QPoint(0, 26));
    add(m.handleBackgroundOpacity(), "opacity", 1.0, 0.5);
    add(m.handleUpArrowOpacity(), "opacity", 1.0, 0.0);
    add(m.handleDownArrowOpacity(), "opacity", 0.0, 0.5);
    // Property animations write their targets only while they run: the group
    // is started and paused, and the frames set its time. Reaching either end
    // stops it, so it is started (and paused) again for the next pass.
    auto ensureRunning = [&group] {
        if (group.state() == QAbstractAnimation::Stopped) {
            group.start();
            group.pause();
        }
    };
    bool hidden = false, shownAgain = false;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int direction = 0; direction < 2; ++direction)
            for (int t = 0; t <= 250 + 15; t += 16) {
                ensureRunning();
                group.setCurrentTime(direction == 0 ? std::min(t, 250) : 250 - std::min(t, 250));
                w.repaint();
                QCoreApplication::processEvents();
                ++frames;
                if (t >= 250) {
                    hidden = hidden || (direction == 0 && w.height() == height - 26);
                    shownAgain = shownAgain || (direction == 1 && w.height() == height);
                }
            }
    }
    group.stop();
    if (!hidden || !shownAgain)
        state.SkipWithError("the group did not resize the window: nothing was animated");
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["frames/cycle"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MenubarPlainGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

const int kSizes[][2] = {{1920, 1080}, {3840, 2160}};

void sizeArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& s : kSizes)
        b->Args({s[0], s[1]});
    // Qt's smooth scaling of large images runs on its thread pool as well.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Thumbnail(benchmark::State& state)
{
    Receiver::DisplayModel model;
    model.setResolution(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Receiver::ThumbBuilderThread::render(model, QSize(180, 101)));
    state.counters["thumbs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Thumbnail)->Apply(sizeArgs);

void BM_QImageScaled(benchmark::State& state)
{
    QImage frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.scaled(QSize(180, 101), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    state.counters["thumbs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QImageScaled)->Apply(sizeArgs);

void BM_LibyuvBox(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> source(static_cast<size_t>(w) * h * 4, 0x42), destination(180 * 101 * 4);
    for (auto _ : state) {
        libyuv::ARGBScale(source.data(), w * 4, w, h, destination.data(), 180 * 4, 180, 101, libyuv::kFilterBox);
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["thumbs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibyuvBox)->Apply(sizeArgs);

// Nine builders started together, the process held to two cores.
void BM_NineThumbnailsOnTwoCores(benchmark::State& state)
{
    cpu_set_t old, two;
    sched_getaffinity(0, sizeof(old), &old);
    CPU_ZERO(&two);
    int added = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && added < 2; ++cpu)
        if (CPU_ISSET(cpu, &old)) {
            CPU_SET(cpu, &two);
            ++added;
        }
    sched_setaffinity(0, sizeof(two), &two);
    std::vector<std::unique_ptr<Receiver::DisplayModel>> models;
    for (int i = 0; i < 9; ++i) {
        models.push_back(std::make_unique<Receiver::DisplayModel>());
        models.back()->setResolution(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    }
    QObject sink;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Receiver::ThumbBuilderThread>> builders;
        for (auto& model : models)
            builders.push_back(std::make_unique<Receiver::ThumbBuilderThread>(model.get(), &sink, QSize(180, 101)));
        for (auto& builder : builders)
            builder->start();
        for (auto& builder : builders)
            builder->wait();
        QCoreApplication::removePostedEvents(&sink);
    }
    sched_setaffinity(0, sizeof(old), &old);
    state.counters["thumbs/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 9),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NineThumbnailsOnTwoCores)->Apply(sizeArgs);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
