// Display side: writing a decoded frame into the display model against a
// plain memcpy, painting a frame through the decoration chain against
// QPainter::drawImage (with 0 to 4 decorators), and the zoomed copy against
// libyuv's ARGBScale without filtering. All at 1080p and 4K.
#include "core/ZindraRegistry.h"
#include "display/AlphaDecorator.h"
#include "display/BitmapManipulator.h"
#include "display/DIBBitmap.h"
#include "display/DecorationManager.h"
#include "display/DisplayModel.h"
#include "display/ZoomCalculator.h"

#include <QGuiApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each benchmark builds its buffers and display objects before the timed loop, so setup is left
// out of the result. The BENCHMARK lines register the functions during static initialisation, and
// main runs them once the Qt application exists. Width and height arrive as range(0) and range(1),
// from the same two sizes throughout, so rows of different benchmarks can be compared. The one
// state shared across runs is the registry entry under this session id, which the paint benchmark
// sets up and removes again.
constexpr int kSession = 1;

const int kSizes[][2] = {{1920, 1080}, {3840, 2160}};

void sizeArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& s : kSizes)
        b->Args({s[0], s[1]});
}

void BM_WritePixels(benchmark::State& state)
{
    Receiver::DisplayModel model;
    model.setResolution(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The frame takes its length from the model, so setResolution has to come first.
    std::vector<uint8_t> frame(static_cast<size_t>(model.bufferSize()), 0x42);
    for (auto _ : state) {
        // The lock is taken anew in each iteration, so its cost is counted together with the
        // write.
        QMutexLocker lock(&model.mutex());
        model.writePixels(frame.data(), static_cast<int>(frame.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_WritePixels)->Apply(sizeArgs);

void BM_Memcpy(benchmark::State& state)
{
    // range() returns a 64-bit value, so the product is formed in 64 bits: 1920 x 1080 x 4 gives
    // 8,294,400 bytes.
    const size_t bytes = static_cast<size_t>(state.range(0) * state.range(1) * 4);
    std::vector<uint8_t> source(bytes, 0x42), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        // Nothing reads the destination, so without this the compiler could drop the copy as dead
        // code.
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Apply(sizeArgs);

// range(2): number of decorators.
void BM_PaintThroughChain(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto zoom = Receiver::ZoomCalculator::createById(kSession, new Receiver::ZoomCalculator);
    zoom->setFrameSize(w, h);
    zoom->setViewportSize(w, h);
    Utilities::DIBBitmap frame(w, h, 32);
    QImage target(w, h, QImage::Format_RGB32);
    auto manager = Receiver::createDecorationManager(nullptr, kSession);
    // A count of 0 adds nothing and measures the bare chain, the row to hold against BM_DrawImage.
    for (int i = 0; i < state.range(2); ++i)
        manager->addDecorator(std::make_shared<Receiver::AlphaDecorator>(0.5f, 128, 128, 128));
    for (auto _ : state) {
        // The painter is opened and closed once per frame, here and in BM_DrawImage, so both
        // include that cost.
        QPainter painter(&target);
        manager->paintAll(frame, painter);
    }
    // The library may call this function several times per argument set. The local reference is
    // dropped and the entry removed so that the next call starts with a new calculator.
    zoom.reset();
    Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(kSession);
}
BENCHMARK(BM_PaintThroughChain)
    ->Args({1920, 1080, 0})->Args({3840, 2160, 0})
    ->Args({1920, 1080, 1})->Args({1920, 1080, 2})->Args({1920, 1080, 3})->Args({1920, 1080, 4})
    ->Args({3840, 2160, 1})->Args({3840, 2160, 4})
    ->Unit(benchmark::kMillisecond);

void BM_DrawImage(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    QImage source(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; filling it gives the source defined contents.
    source.fill(0);
    QImage target(w, h, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        // Source mode overwrites the target pixels instead of blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, source);
    }
}
BENCHMARK(BM_DrawImage)->Apply(sizeArgs)->Unit(benchmark::kMillisecond);

// range(2): factor in percent.
void BM_ScaleCopy(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const double factor = static_cast<double>(state.range(2)) / 100.0;
    Utilities::BitmapManipulator manipulator(factor);
    const ZoomScale& scale = *manipulator.zoomScale();
    // The destination size comes from the manipulator's own scale, so the buffer and the rectangle
    // passed to scaleCopy agree with it.
    const int dw = scale.toLocalEnd(w), dh = scale.toLocalEnd(h);
    std::vector<uint8_t> source(static_cast<size_t>(w) * h * 4, 0x42);
    std::vector<uint8_t> destination(static_cast<size_t>(dw) * dh * 4);
    const Utilities::Pixel::Rectangle bounds(0, 0, w, h);
    for (auto _ : state) {
        manipulator.scaleCopy(source.data(), bounds, bounds, destination.data(), Utilities::Pixel::Rectangle(0, 0, dw, dh), 4);
        benchmark::DoNotOptimize(destination.data());
    }
}

void BM_LibyuvScale(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const double factor = static_cast<double>(state.range(2)) / 100.0;
    // The cast truncates, but the registered factors give whole numbers: 1080 at 150 percent is
    // 1620.
    const int dw = static_cast<int>(w * factor), dh = static_cast<int>(h * factor);
    std::vector<uint8_t> source(static_cast<size_t>(w) * h * 4, 0x42);
    std::vector<uint8_t> destination(static_cast<size_t>(dw) * dh * 4);
    for (auto _ : state) {
        // Strides are in bytes, hence four times the width.
        libyuv::ARGBScale(source.data(), w * 4, w, h, destination.data(), dw * 4, dw, dh, libyuv::kFilterNone);
        benchmark::DoNotOptimize(destination.data());
    }
}

// Two sizes times three factors make six runs, the same for both scalers.
void scaleArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& s : kSizes)
        for (int percent : {50, 150, 200})
            b->Args({s[0], s[1], percent});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ScaleCopy)->Apply(scaleArgs);
BENCHMARK(BM_LibyuvScale)->Apply(scaleArgs);

} // namespace

int main(int argc, char** argv)
{
    // A platform already chosen in the environment is kept. The default must be set before
    // QGuiApplication is constructed, which reads it; offscreen needs no display server.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
