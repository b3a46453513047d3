// Display windows: the menubar hide/show animation of a 1080p window stepped
// every 16 ms (frames per second, state machine against a plain parallel
// group of property animations on the same properties, offscreen), and
// thumbnails per second at 1080p and 4K: the receiver's (Qt's smooth,
// area-averaging scale to 180 x 101 under the model's mutex) against libyuv's
// box filter on the frame's colour planes, both checked against the exact
// area average first, with libyuv's ARGB scaler (bilinear: it samples, it
// does not average) as a labelled row; nine thumbnail builders at once on two
// cores.
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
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
#include <QMutexLocker>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStateMachine>
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSession = 3;

class Session : public Receiver::IDisplayViewSession, public Receiver::IDisplayWindowSession
{
public:
    int sessionId() const override { return kSession; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int, int, int, int) override {}
    bool hasKeybdMouseSession() const override { return false; }
    void setMouseSync(bool, std::function<void(bool)> answered) override
    {
        if (answered)
            answered(false);
    }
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
    void senderDisplaySize(int& width, int& height) const override { width = height = 0; }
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
constexpr int kThumbWidth = 180, kThumbHeight = 101;
// How far (in levels of 255) an averaging scaler's thumbnail may lie from the
// exact area average: rounding, and box edges on whole pixels where the exact
// average weighs the edge pixels by their covered fraction.
constexpr double kAveragingTolerance = 4.0;

// The frame every scaler reads, as 0xffRRGGBB words, one row after another:
// red a vertical ramp, green a horizontal ramp, blue a one-pixel
// checkerboard of 0 and 255. A scaler that averages every pixel turns the
// checkerboard into an even 127.5; one that samples a few rows or columns
// does not.
std::vector<uint32_t> testFrame(int w, int h)
{
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = static_cast<uint32_t>(y * 255 / (h - 1));
            const uint32_t g = static_cast<uint32_t>(x * 255 / (w - 1));
            const uint32_t b = ((x + y) & 1) ? 255u : 0u;
            frame[static_cast<size_t>(y) * w + x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    return frame;
}

// The weights of source pixels 0..size-1 in each of count equal spans.
struct Span
{
    int first;
    std::vector<double> weights;
};

std::vector<Span> spans(int size, int count)
{
    std::vector<Span> out;
    const double step = static_cast<double>(size) / count;
    for (int i = 0; i < count; ++i) {
        const double from = i * step, to = (i + 1) * step;
        Span span{static_cast<int>(from), {}};
        for (int p = span.first; p < size && p < to; ++p)
            span.weights.push_back((std::min<double>(p + 1, to) - std::max<double>(p, from)) / step);
        out.push_back(std::move(span));
    }
    return out;
}

// The exact area average of the frame at the thumbnail size: three channels
// (red, green, blue) per thumbnail pixel, row by row.
std::vector<double> areaAverage(const std::vector<uint32_t>& frame, int w, int h)
{
    const std::vector<Span> columns = spans(w, kThumbWidth), rows = spans(h, kThumbHeight);
    std::vector<double> across(static_cast<size_t>(h) * kThumbWidth * 3, 0.0);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < kThumbWidth; ++i)
            for (size_t k = 0; k < columns[i].weights.size(); ++k) {
                const uint32_t p = frame[static_cast<size_t>(y) * w + columns[i].first + static_cast<int>(k)];
                double* out = &across[(static_cast<size_t>(y) * kThumbWidth + i) * 3];
                for (int c = 0; c < 3; ++c)
                    out[c] += columns[i].weights[k] * ((p >> (16 - 8 * c)) & 0xff);
            }
    std::vector<double> thumb(static_cast<size_t>(kThumbWidth) * kThumbHeight * 3, 0.0);
    for (int j = 0; j < kThumbHeight; ++j)
        for (size_t k = 0; k < rows[j].weights.size(); ++k) {
            const double* in = &across[static_cast<size_t>(rows[j].first + static_cast<int>(k)) * kThumbWidth * 3];
            double* out = &thumb[static_cast<size_t>(j) * kThumbWidth * 3];
            for (int n = 0; n < kThumbWidth * 3; ++n)
                out[n] += rows[j].weights[k] * in[n];
        }
    return thumb;
}

// The largest difference of a 0xffRRGGBB thumbnail (rowBytes apart) from the
// exact area average, in levels.
double maxError(const uint8_t* thumb, int rowBytes, const std::vector<double>& exact)
{
    double worst = 0;
    for (int j = 0; j < kThumbHeight; ++j)
        for (int i = 0; i < kThumbWidth; ++i) {
            uint32_t p;
            std::memcpy(&p, thumb + static_cast<size_t>(j) * rowBytes + static_cast<size_t>(i) * 4, 4);
            const double* want = &exact[(static_cast<size_t>(j) * kThumbWidth + i) * 3];
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(((p >> (16 - 8 * c)) & 0xff) - want[c]));
        }
    return worst;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Thumbnails per second, the process's CPU time per thumbnail (all threads:
// Qt's smooth scaling of large images spreads over its thread pool, libyuv
// runs on the calling thread alone) and the largest difference from the
// exact area average, checked before the timed loop.
template <typename Scale>
void timeThumbnails(benchmark::State& state, double error, bool averages, Scale scale)
{
    if (averages && error > kAveragingTolerance) {
        state.SkipWithError("the thumbnail is not the area average of the frame");
        return;
    }
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
        scale();
    const double cpu = processCpuSeconds() - cpuStart;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["thumbs/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    state.counters["cpu_ms/thumb"] = iterations > 0 ? cpu * 1e3 / iterations : 0.0;
    state.counters["max_err"] = error;
}

// The receiver's thumbnail: ThumbBuilderThread::render, Qt's smooth
// (area-averaging) scale straight from the model's frame buffer under its
// mutex.
void BM_Thumbnail(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint32_t> source = testFrame(w, h);
    Receiver::DisplayModel model;
    model.setResolution(w, h);
    {
        QMutexLocker lock(&model.mutex());
        Utilities::Bitmap& frame = model.frameBuffer();
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.data() + static_cast<size_t>(y) * frame.rowBytes(), &source[static_cast<size_t>(y) * w],
                        static_cast<size_t>(w) * 4);
    }
    const QImage thumb = Receiver::ThumbBuilderThread::render(model, QSize(kThumbWidth, kThumbHeight))
                             .convertToFormat(QImage::Format_RGB32);
    const double error = thumb.size() == QSize(kThumbWidth, kThumbHeight)
                             ? maxError(thumb.constBits(), static_cast<int>(thumb.bytesPerLine()), areaAverage(source, w, h))
                             : 255.0;
    timeThumbnails(state, error, true, [&] {
        benchmark::DoNotOptimize(Receiver::ThumbBuilderThread::render(model, QSize(kThumbWidth, kThumbHeight)));
    });
}

// libyuv's box filter, which reads every pixel: it has none for interleaved
// ARGB, so the frame is split into its red, green and blue planes, each
// plane is box-scaled (ScalePlane, kFilterBox) and the thumbnail planes are
// merged again (alpha 255). The split pass over the whole frame is counted.
void BM_LibyuvPlaneBox(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint32_t> source = testFrame(w, h);
    const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
    const size_t plane = static_cast<size_t>(w) * h, thumbPlane = static_cast<size_t>(kThumbWidth) * kThumbHeight;
    std::vector<uint8_t> planes(plane * 3), thumbPlanes(thumbPlane * 3), destination(thumbPlane * 4);
    auto scale = [&] {
        libyuv::SplitARGBPlane(bytes, w * 4, &planes[0], w, &planes[plane], w, &planes[2 * plane], w, nullptr, 0, w,
                               h);
        for (int c = 0; c < 3; ++c)
            libyuv::ScalePlane(&planes[c * plane], w, w, h, &thumbPlanes[c * thumbPlane], kThumbWidth, kThumbWidth,
                               kThumbHeight, libyuv::kFilterBox);
        libyuv::MergeARGBPlane(&thumbPlanes[0], kThumbWidth, &thumbPlanes[thumbPlane], kThumbWidth,
                               &thumbPlanes[2 * thumbPlane], kThumbWidth, nullptr, 0, destination.data(),
                               kThumbWidth * 4, kThumbWidth, kThumbHeight);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    };
    scale();
    timeThumbnails(state, maxError(destination.data(), kThumbWidth * 4, areaAverage(source, w, h)), true, scale);
}

// libyuv's ARGB scaler asked for its box filter: libyuv has none for ARGB and
// scales bilinearly instead, from two source rows per thumbnail row (of a
// 1080p frame, 201 rows reach the thumbnail), so it samples the frame rather
// than averaging it and is no reference for the thumbnail; shown with its
// error.
void BM_LibyuvArgbBilinear(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint32_t> source = testFrame(w, h);
    const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
    std::vector<uint8_t> destination(static_cast<size_t>(kThumbWidth) * kThumbHeight * 4);
    auto scale = [&] {
        libyuv::ARGBScale(bytes, w * 4, w, h, destination.data(), kThumbWidth * 4, kThumbWidth, kThumbHeight,
                          libyuv::kFilterBox);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    };
    scale();
    state.SetLabel("bilinear: samples rows, not an average");
    timeThumbnails(state, maxError(destination.data(), kThumbWidth * 4, areaAverage(source, w, h)), false, scale);
}

// The three side by side for each size.
void thumbnailArgs(benchmark::internal::Benchmark* b, int size)
{
    b->Args({kSizes[size][0], kSizes[size][1]});
    // Qt's smooth scaling of large images runs on its thread pool as well.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Thumbnail)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 0); });
BENCHMARK(BM_LibyuvPlaneBox)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 0); });
BENCHMARK(BM_LibyuvArgbBilinear)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 0); });
BENCHMARK(BM_Thumbnail)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 1); });
BENCHMARK(BM_LibyuvPlaneBox)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 1); });
BENCHMARK(BM_LibyuvArgbBilinear)->Apply([](benchmark::internal::Benchmark* b) { thumbnailArgs(b, 1); });

void sizeArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& s : kSizes)
        b->Args({s[0], s[1]});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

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
