// Graph monitor benchmark: the monitor's layered layout against Graphviz's
// dot, run through libgvc in this process (gvLayout(gvc, g, "dot")), so that
// no process start-up is counted. Both lay out the same seeded layered DAGs of
// 10, 25, 50, 100 and 200 tasks, each task a box with its input pins on top
// and output pins at the bottom (record ports in dot). Reports the time per
// layout, the ratio (target: the monitor's layout at most as slow as dot, up
// to 200 tasks) and both layouts' crossing counts.
//
// QPainterFrame draws a laid-out graph the way the monitor's window draws it
// (connections, dummy points, boxes, pins, names and timing labels) into a
// QImage of 500 x 500 and of 1280 x 1024: the reference for the window's
// OpenGL frame.
//
// Crossings are counted the same way for both: between the centre lines of
// neighbouring rows, every two connections from different output pins whose
// order of x positions differs on the two lines count once; a connection's x
// on a line follows its drawn path (pins and dummy nodes for the monitor, the
// spline's control points for dot).
#include "muvra/monitor/GraphView.h"
#include "muvra/monitor/Layout.h"

#include "RatioReporter.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <benchmark/benchmark.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using MuvraMonitor::GraphView;
using MuvraMonitor::Layout;
using MuvraMonitor::Node;

const int kSizes[] = {10, 25, 50, 100, 200};

// A seeded layered DAG: about sqrt(n) rows; every task below the first row
// has one or two input pins, each fed from a random output pin of a task in
// the row above (one in five from two or more rows above).
struct Dag
{
    struct Task
    {
        std::string name;
        int inputs;
        int outputs;
    };
    struct Edge
    {
        int from, output, to, input;
    };
    std::vector<Task> tasks;
    std::vector<Edge> edges;
};

Dag makeDag(int count, unsigned seed)
{
    std::mt19937 random(seed);
    const int rows = std::max(2, static_cast<int>(std::lround(std::sqrt(count))));
    std::vector<int> rowOf(static_cast<std::size_t>(count));
    std::vector<std::vector<int>> members(static_cast<std::size_t>(rows));
    for (int i = 0; i < count; ++i) {
        rowOf[static_cast<std::size_t>(i)] =
            i < rows ? i : std::uniform_int_distribution<int>(0, rows - 1)(random);
        members[static_cast<std::size_t>(rowOf[static_cast<std::size_t>(i)])].push_back(i);
    }
    Dag dag;
    for (int i = 0; i < count; ++i)
        dag.tasks.push_back({"Task_" + std::to_string(i),
                             rowOf[static_cast<std::size_t>(i)] == 0 ? 0 : 1 + static_cast<int>(random() % 2),
                             1 + static_cast<int>(random() % 2)});
    for (int i = 0; i < count; ++i) {
        const int row = rowOf[static_cast<std::size_t>(i)];
        for (int pin = 0; pin < dag.tasks[static_cast<std::size_t>(i)].inputs; ++pin) {
            int from = row - 1;
            if (from > 0 && random() % 5 == 0)
                from = std::uniform_int_distribution<int>(0, from - 1)(random);
            const auto& candidates = members[static_cast<std::size_t>(from)];
            const int source = candidates[random() % candidates.size()];
            dag.edges.push_back(
                {source,
                 static_cast<int>(random() %
                                  static_cast<unsigned>(dag.tasks[static_cast<std::size_t>(source)].outputs)),
                 i, pin});
        }
    }
    return dag;
}

std::unique_ptr<GraphView> viewOf(const Dag& dag)
{
    auto graph = std::make_unique<GraphView>();
    std::vector<Node*> nodes;
    for (const Dag::Task& task : dag.tasks) {
        Node* node = graph->addNode();
        node->name = task.name;
        static char mark;
        node->task = reinterpret_cast<Muvra::Task*>(&mark);
        if (task.inputs > 0) {
            auto* group = node->addInputGroup("in");
            for (int p = 0; p < task.inputs; ++p)
                group->addPin(std::to_string(p), "");
        }
        auto* group = node->addOutputGroup("out");
        for (int p = 0; p < task.outputs; ++p)
            group->addPin(std::to_string(p), "");
        nodes.push_back(node);
    }
    for (const Dag::Edge& e : dag.edges) {
        Node* from = nodes[static_cast<std::size_t>(e.from)];
        Node* to = nodes[static_cast<std::size_t>(e.to)];
        Node::connect(from->outputGroups[0]->pins[static_cast<std::size_t>(e.output)].get(),
                      to->inputGroups[0]->pins[static_cast<std::size_t>(e.input)].get());
        if (std::find(to->predecessors.begin(), to->predecessors.end(), from) == to->predecessors.end()) {
            to->predecessors.push_back(from);
            from->successors.push_back(to);
        }
    }
    return graph;
}

// Names measured as the window's 10-pixel monospace font would: 6 pixels a
// character.
const Layout& monitorLayout()
{
    static const Layout layout(
        [](const std::string& name) { return 6.0f * static_cast<float>(name.size()); });
    return layout;
}

Agraph_t* dotGraphOf(const Dag& dag)
{
    Agraph_t* g = agopen(const_cast<char*>("g"), Agdirected, nullptr);
    agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("record"));
    agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
    std::vector<Agnode_t*> nodes;
    for (const Dag::Task& task : dag.tasks) {
        std::string label = "{";
        if (task.inputs > 0) {
            label += "{";
            for (int p = 0; p < task.inputs; ++p)
                label += (p ? "|<i" : "<i") + std::to_string(p) + ">";
            label += "}|";
        }
        label += task.name + "|{";
        for (int p = 0; p < task.outputs; ++p)
            label += (p ? "|<o" : "<o") + std::to_string(p) + ">";
        label += "}}";
        Agnode_t* node = agnode(g, const_cast<char*>(task.name.c_str()), 1);
        agsafeset(node, const_cast<char*>("label"), const_cast<char*>(label.c_str()), const_cast<char*>(""));
        nodes.push_back(node);
    }
    int number = 0;
    for (const Dag::Edge& e : dag.edges) {
        const std::string name = "e" + std::to_string(number++);
        Agedge_t* edge = agedge(g, nodes[static_cast<std::size_t>(e.from)],
                                nodes[static_cast<std::size_t>(e.to)], const_cast<char*>(name.c_str()), 1);
        const std::string tail = "o" + std::to_string(e.output) + ":s";
        const std::string head = "i" + std::to_string(e.input) + ":n";
        agsafeset(edge, const_cast<char*>("tailport"), const_cast<char*>(tail.c_str()),
                  const_cast<char*>(""));
        agsafeset(edge, const_cast<char*>("headport"), const_cast<char*>(head.c_str()),
                  const_cast<char*>(""));
    }
    return g;
}

GVC_t* gvc()
{
    static GVC_t* context = gvContext();
    return context;
}

void MonitorLayout(benchmark::State& state)
{
    const Dag dag = makeDag(static_cast<int>(state.range(0)), 17);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<GraphView> graph = viewOf(dag);
        state.ResumeTiming();
        monitorLayout().layoutGraph(*graph);
        benchmark::DoNotOptimize(graph->width);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void Dot(benchmark::State& state)
{
    const Dag dag = makeDag(static_cast<int>(state.range(0)), 17);
    for (auto _ : state) {
        state.PauseTiming();
        Agraph_t* g = dotGraphOf(dag);
        state.ResumeTiming();
        gvLayout(gvc(), g, "dot");
        state.PauseTiming();
        gvFreeLayout(gvc(), g);
        agclose(g);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

// A laid-out graph with every task and input group showing a timing label.
std::unique_ptr<GraphView> laidOut(int count)
{
    std::unique_ptr<GraphView> graph = viewOf(makeDag(count, 17));
    std::vector<std::unique_ptr<GraphView>> graphs;
    graphs.push_back(std::move(graph));
    monitorLayout().layoutGraphs(graphs);
    for (const auto& node : graphs.front()->nodes) {
        if (node->isDummy())
            continue;
        node->latency = 1.25;
        for (const auto& group : node->inputGroups)
            group->latency = 0.75;
    }
    return std::move(graphs.front());
}

void drawCentred(QPainter& painter, const QPointF& centre, const QString& text)
{
    const QRectF box(centre.x() - 200, centre.y() - 10, 400, 20);
    painter.drawText(box, Qt::AlignCenter, text);
}

// One frame of the monitor's drawing, dark background, zoom 1, no shift.
void paintFrame(QPainter& painter, const GraphView& graph, const QFont& font)
{
    const QColor foreground(255, 255, 255);
    painter.fillRect(painter.viewport(), QColor(0, 0, 0));
    painter.save();
    painter.translate(graph.x, graph.y);
    painter.setFont(font);
    for (const auto& node : graph.nodes) {
        const float x = node->x;
        const float y = node->y;
        painter.setPen(QPen(QColor(128, 128, 128), 2));
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                for (const MuvraMonitor::InputPin* target : pin->connections) {
                    const Node* to = target->group->node;
                    const QPointF from =
                        node->isDummy() ? QPointF(x, y) : QPointF(x + pin->xOffset, y + pin->yOffset + 6);
                    const QPointF end = to->isDummy()
                                            ? QPointF(to->x, to->y)
                                            : QPointF(to->x + target->xOffset, to->y + target->yOffset - 6);
                    painter.drawLine(from, end);
                }
        if (node->isDummy()) {
            painter.setPen(QPen(QColor(100, 100, 100), 5, Qt::SolidLine, Qt::SquareCap));
            painter.drawPoint(QPointF(x, y));
            continue;
        }
        const float w = node->width;
        const float h = node->height;
        painter.fillRect(QRectF(x - w / 2, y - h / 2, w, h), QColor(100, 100, 50));
        const float top = y - h / 2;
        for (const auto& group : node->inputGroups) {
            float px = x + group->xOffset;
            float last = px;
            for (std::size_t i = 0; i < group->pins.size(); ++i) {
                painter.fillRect(QRectF(px - 3, top - 6, 6, 6), foreground);
                if (i > 0)
                    painter.fillRect(QRectF(px - node->inputPinSpacing, top - 2, node->inputPinSpacing, 2),
                                     foreground);
                last = px;
                px += node->inputPinSpacing;
            }
            if (group->latency >= 0) {
                painter.setPen(QColor(255, 255, 0));
                drawCentred(painter, QPointF((x + group->xOffset + last) / 2, top + 5),
                            QString::asprintf("%.2f", group->latency));
            }
        }
        const float bottom = y + h / 2;
        for (const auto& group : node->outputGroups) {
            float px = x + group->xOffset;
            for (std::size_t i = 0; i < group->pins.size(); ++i) {
                painter.fillRect(QRectF(px - 3, bottom, 6, 6), foreground);
                if (i > 0)
                    painter.fillRect(QRectF(px - 30, bottom, 30, 2), foreground);
                px += 30;
            }
        }
        painter.setPen(QColor(255, 255, 255));
        drawCentred(painter, QPointF(x, y), QString::fromStdString(node->name));
        if (node->latency >= 0) {
            painter.setPen(QColor(255, 255, 0));
            drawCentred(painter, QPointF(x, y + 15), QString::asprintf("%.2f", node->latency));
        }
    }
    painter.restore();
}

void QPainterFrame(benchmark::State& state)
{
    const std::unique_ptr<GraphView> graph = laidOut(static_cast<int>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
    QImage image(width, width == 500 ? 500 : 1024, QImage::Format_RGB32);
    QFont font(QStringLiteral("courier"));
    font.setPixelSize(10);
    for (auto _ : state) {
        QPainter painter(&image);
        paintFrame(painter, *graph, font);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(MonitorLayout)->ArgsProduct({{10, 25, 50, 100, 200}})->Unit(benchmark::kMicrosecond);
BENCHMARK(Dot)->ArgsProduct({{10, 25, 50, 100, 200}})->Unit(benchmark::kMicrosecond);
BENCHMARK(QPainterFrame)->ArgsProduct({{10, 25, 50, 100, 200}, {500, 1280}})->Unit(benchmark::kMicrosecond);

// A connection's path as points from top to bottom.
using Path = std::vector<std::pair<double, double>>;

double xAt(const Path& path, double y)
{
    if (y <= path.front().second)
        return path.front().first;
    for (std::size_t i = 1; i < path.size(); ++i)
        if (y <= path[i].second) {
            const double span = path[i].second - path[i - 1].second;
            const double t = span > 0 ? (y - path[i - 1].second) / span : 1.0;
            return path[i - 1].first + t * (path[i].first - path[i - 1].first);
        }
    return path.back().first;
}

// Paths keyed by their output pin; crossings between the neighbouring lines.
uint64_t crossingsOf(const std::vector<std::pair<int, Path>>& paths, std::vector<double> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    uint64_t crossings = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        struct Span
        {
            int pin;
            double top, bottom;
        };
        std::vector<Span> spans;
        for (const auto& p : paths)
            if (p.second.front().second < lines[k + 1] && p.second.back().second > lines[k])
                spans.push_back({p.first, xAt(p.second, lines[k]), xAt(p.second, lines[k + 1])});
        for (std::size_t a = 0; a < spans.size(); ++a)
            for (std::size_t b = a + 1; b < spans.size(); ++b)
                if (spans[a].pin != spans[b].pin &&
                    (spans[a].top - spans[b].top) * (spans[a].bottom - spans[b].bottom) < 0)
                    ++crossings;
    }
    return crossings;
}

uint64_t monitorCrossings(const Dag& dag)
{
    std::unique_ptr<GraphView> graph = viewOf(dag);
    monitorLayout().layoutGraph(*graph);
    std::vector<double> lines;
    std::vector<std::pair<int, Path>> paths;
    std::map<const MuvraMonitor::OutputPin*, int> pinNumbers;
    for (const auto& node : graph->nodes) {
        lines.push_back(node->y);
        if (node->isDummy())
            continue;
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                for (MuvraMonitor::InputPin* target : pin->connections) {
                    const int number =
                        pinNumbers.emplace(pin.get(), static_cast<int>(pinNumbers.size())).first->second;
                    Path path{{node->x + pin->xOffset, node->y + pin->yOffset}};
                    Node* at = target->group->node;
                    while (at->isDummy()) {
                        path.emplace_back(at->x, at->y);
                        target = at->outputGroups[0]->pins[0]->connections[0];
                        at = target->group->node;
                    }
                    path.emplace_back(at->x + target->xOffset, at->y + target->yOffset);
                    paths.emplace_back(number, path);
                }
    }
    return crossingsOf(paths, lines);
}

uint64_t dotCrossings(const Dag& dag)
{
    Agraph_t* g = dotGraphOf(dag);
    gvLayout(gvc(), g, "dot");
    std::vector<double> lines;
    std::vector<std::pair<int, Path>> paths;
    std::map<std::pair<Agnode_t*, std::string>, int> pinNumbers;
    for (Agnode_t* n = agfstnode(g); n; n = agnxtnode(g, n)) {
        lines.push_back(-ND_coord(n).y);
        for (Agedge_t* e = agfstout(g, n); e; e = agnxtout(g, e)) {
            const char* tail = agget(e, const_cast<char*>("tailport"));
            const int number = pinNumbers
                                   .emplace(std::make_pair(n, std::string(tail ? tail : "")),
                                            static_cast<int>(pinNumbers.size()))
                                   .first->second;
            Path path;
            if (ED_spl(e) != nullptr && ED_spl(e)->size > 0) {
                const bezier& b = ED_spl(e)->list[0];
                if (b.sflag)
                    path.emplace_back(b.sp.x, -b.sp.y);
                for (int i = 0; i < b.size; ++i)
                    path.emplace_back(b.list[i].x, -b.list[i].y);
                if (b.eflag)
                    path.emplace_back(b.ep.x, -b.ep.y);
            }
            if (path.size() < 2)
                continue;
            std::sort(path.begin(), path.end(),
                      [](const auto& a, const auto& b) { return a.second < b.second; });
            paths.emplace_back(number, path);
        }
    }
    const uint64_t crossings = crossingsOf(paths, lines);
    gvFreeLayout(gvc(), g);
    agclose(g);
    return crossings;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("MonitorLayout", "Dot");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: MonitorLayout / Dot <= 1 up to 200 tasks.\n");
    std::printf("\nCrossings between neighbouring rows (same count for both):\n%-10s %14s %10s\n", "tasks",
                "MonitorLayout", "Dot");
    for (int size : kSizes) {
        const Dag dag = makeDag(size, 17);
        std::printf("%-10d %14llu %10llu\n", size, static_cast<unsigned long long>(monitorCrossings(dag)),
                    static_cast<unsigned long long>(dotCrossings(dag)));
    }
    benchmark::Shutdown();
    gvFreeContext(gvc());
    return 0;
}
