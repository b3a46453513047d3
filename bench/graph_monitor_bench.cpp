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
// The window's own frame (on an X display; under Xvfb with
// LIBGL_ALWAYS_SOFTWARE=1 that is llvmpipe): the same DAGs built as framework
// tasks and running (each job spins --job_us microseconds, default 100, on
// two worker threads), the monitor window at 500 x 500 and 1280 x 1024, a
// frame asked for and awaited one after the other. Each frame is timed in
// three steps: reading the framework under its lock (rebuild and statistics),
// drawing up to glFinish, and swapBuffers (with a glFinish after it). The
// table gives medians of 30 frames, the draw (lock step included) against
// QPainterFrame of the same size measured in the same run (target: at most
// 2x), while the pipeline runs and once it has stopped, and the lock step as a fraction of the pipeline's mean job (the mean
// process time the monitor itself shows), while the pipeline runs (waiting
// for the lock included) and once it has stopped (the hold alone).
//
// Crossings are counted the same way for both: between the centre lines of
// neighbouring rows, every two connections from different output pins whose
// order of x positions differs on the two lines count once; a connection's x
// on a line follows its drawn path (pins and dummy nodes for the monitor, the
// spline's control points for dot).
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Mutex.h"
#include "muvra/Task.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"
#include "muvra/monitor/GraphView.h"
#include "muvra/monitor/Layout.h"
#include "muvra/monitor/Monitor.h"
#include "muvra/monitor/State.h"

#include "RatioReporter.h"

#include <QColor>
#include <QCoreApplication>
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

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// These sizes drive the crossing table and the frame table. The BENCHMARK registrations below
// spell the same numbers out by hand, so a change here has to be repeated there or the tables and
// the timings cover different graphs.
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
    // Tasks are indices into tasks, and pins are indices counted from 0 within one task. makeDag
    // fills the four fields by position, so their order matters. Each input pin has exactly one
    // edge, while an output pin may have several or none.
    struct Edge
    {
        int from, output, to, input;
    };
    std::vector<Task> tasks;
    std::vector<Edge> edges;
};

Dag makeDag(int count, unsigned seed)
{
    // The same seed gives the same graph on every call, which lets separate benchmarks and tables
    // work on equal input. The distributions are left to the standard library, so another library
    // may build a different graph from the same seed.
    std::mt19937 random(seed);
    // The row count is the rounded square root: 3 rows for 10 tasks, 7 for 50, 14 for 200. At
    // least two rows are needed for any connection to exist.
    const int rows = std::max(2, static_cast<int>(std::lround(std::sqrt(count))));
    std::vector<int> rowOf(static_cast<std::size_t>(count));
    std::vector<std::vector<int>> members(static_cast<std::size_t>(rows));
    for (int i = 0; i < count; ++i) {
        // The first tasks go one to each row, so no row stays empty; later ones land at random.
        // The source choice below takes a remainder by the size of a row and would divide by zero
        // on an empty one.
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
            // Row 1 has only row 0 above it, so it makes no draw here. For row 4, from starts at
            // 3, and one time in five it is replaced by a row from 0 to 2, giving a connection
            // that skips at least one row.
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

// The DAG without its unconnected output pins (a running framework graph
// has every pin connected): the graph the window's frame is timed on.
Dag withoutLooseOutputs(const Dag& dag)
{
    Dag trimmed = dag;
    std::vector<std::map<int, int>> renumbered(dag.tasks.size());
    for (Dag::Edge& e : trimmed.edges) {
        auto& pins = renumbered[static_cast<std::size_t>(e.from)];
        // Pins are renumbered in the order the edges first use them; emplace leaves an existing
        // entry alone, so a pin used twice keeps its number. If a task's edges use only pin 1,
        // that pin becomes 0 and the task ends with one output.
        e.output = pins.emplace(e.output, static_cast<int>(pins.size())).first->second;
    }
    // A task that feeds nothing ends with 0 outputs, which viewOf and buildTasks must accept. Edge
    // indices stay valid, because the new numbers run without gaps from 0 to the new count.
    for (std::size_t i = 0; i < trimmed.tasks.size(); ++i)
        trimmed.tasks[i].outputs = static_cast<int>(renumbered[i].size());
    return trimmed;
}

// Builds the view graph by hand, with no framework running. All inputs go into one group and all
// outputs into another, so an edge's pin number is directly the index in group 0. The caller owns
// the graph, and the layout changes it, so each layout needs a fresh one.
std::unique_ptr<GraphView> viewOf(const Dag& dag)
{
    auto graph = std::make_unique<GraphView>();
    std::vector<Node*> nodes;
    for (const Dag::Task& task : dag.tasks) {
        Node* node = graph->addNode();
        node->name = task.name;
        static char mark;
        // All nodes share the address of one char as a non-null task pointer. No Task object lies
        // behind it, so it must not be dereferenced.
        node->task = reinterpret_cast<Muvra::Task*>(&mark);
        if (task.inputs > 0) {
            auto* group = node->addInputGroup("in");
            for (int p = 0; p < task.inputs; ++p)
                group->addPin(std::to_string(p), "");
        }
        if (task.outputs > 0) {
            auto* group = node->addOutputGroup("out");
            for (int p = 0; p < task.outputs; ++p)
                group->addPin(std::to_string(p), "");
        }
        nodes.push_back(node);
    }
    for (const Dag::Edge& e : dag.edges) {
        Node* from = nodes[static_cast<std::size_t>(e.from)];
        Node* to = nodes[static_cast<std::size_t>(e.to)];
        Node::connect(from->outputGroups[0]->pins[static_cast<std::size_t>(e.output)].get(),
                      to->inputGroups[0]->pins[static_cast<std::size_t>(e.input)].get());
        // Two edges can join the same two tasks through different pins. Each is connected as a pin
        // pair, but the neighbour lists name the other task only once.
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
    // Built on the first call and shared by all later ones. With this measure "Task_10" is 7
    // characters, so 42 pixels wide.
    static const Layout layout(
        [](const std::string& name) { return 6.0f * static_cast<float>(name.size()); });
    return layout;
}

// Builds the same DAG for dot, with each task as a record whose fields are the pins. The caller
// owns the result and must close it with agclose, after gvFreeLayout if it was laid out.
Agraph_t* dotGraphOf(const Dag& dag)
{
    Agraph_t* g = agopen(const_cast<char*>("g"), Agdirected, nullptr);
    agattr(g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("record"));
    agattr(g, AGNODE, const_cast<char*>("fontsize"), const_cast<char*>("10"));
    std::vector<Agnode_t*> nodes;
    for (const Dag::Task& task : dag.tasks) {
        // The braces switch the direction in which record fields are stacked: the outer pair puts
        // inputs, name and outputs below one another, the inner pairs put pins side by side.
        // Task_7 with two inputs and one output becomes "{{<i0>|<i1>}|Task_7|{<o0>}}".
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
        // The key keeps parallel edges apart: asked again for the same two nodes and the same key,
        // agedge would return the existing edge, and its ports would be overwritten.
        const std::string name = "e" + std::to_string(number++);
        Agedge_t* edge = agedge(g, nodes[static_cast<std::size_t>(e.from)],
                                nodes[static_cast<std::size_t>(e.to)], const_cast<char*>(name.c_str()), 1);
        // A port value is the record field followed by a compass point, so "o1:s" leaves output 1
        // at its bottom side and "i0:n" enters input 0 at its top, as the monitor's connections
        // do.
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
    // One context serves all dot layouts and is created on first use, which is inside the timed
    // part if Dot is the first caller. main frees it, so nothing may call this afterwards.
    static GVC_t* context = gvContext();
    return context;
}

void MonitorLayout(benchmark::State& state)
{
    const Dag dag = makeDag(static_cast<int>(state.range(0)), 17);
    for (auto _ : state) {
        state.PauseTiming();
        // Layout adds dummy nodes and positions to the graph, so a second run on it would not
        // start from the same input. Building and destroying the graph stay outside the timed
        // part, leaving only layoutGraph and the guard against optimising its result away.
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
        // The layout data hangs on the graph, so it has to be released before the graph is closed.
        // Both steps are untimed, as is the destruction of the graph in MonitorLayout.
        gvFreeLayout(gvc(), g);
        agclose(g);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

// A laid-out graph with every task and input group showing a timing label.
std::unique_ptr<GraphView> laidOut(const Dag& dag)
{
    std::unique_ptr<GraphView> graph = viewOf(dag);
    // layoutGraphs works on a vector of owned graphs, so the single graph is moved in for the call
    // and moved out again at the end.
    std::vector<std::unique_ptr<GraphView>> graphs;
    graphs.push_back(std::move(graph));
    monitorLayout().layoutGraphs(graphs);
    for (const auto& node : graphs.front()->nodes) {
        if (node->isDummy())
            continue;
        // A latency of 0 or more makes paintFrame draw a label, here "1.25" on each task and
        // "0.75" on each input group. That gives the painter a full set of labels to draw, as for
        // a pipeline whose tasks have all been timed.
        node->latency = 1.25;
        for (const auto& group : node->inputGroups)
            group->latency = 0.75;
    }
    return std::move(graphs.front());
}

void drawCentred(QPainter& painter, const QPointF& centre, const QString& text)
{
    // The box only serves to centre the text: it reaches 200 pixels to either side of the point
    // and 10 above and below.
    const QRectF box(centre.x() - 200, centre.y() - 10, 400, 20);
    painter.drawText(box, Qt::AlignCenter, text);
}

// One frame of the monitor's drawing, dark background, zoom 1, no shift.
void paintFrame(QPainter& painter, const GraphView& graph, const QFont& font)
{
    const QColor foreground(255, 255, 255);
    // The background is filled before the translation, so it covers the whole image whatever the
    // graph's position. It also wipes the previous frame, since callers reuse one image.
    painter.fillRect(painter.viewport(), QColor(0, 0, 0));
    painter.save();
    painter.translate(graph.x, graph.y);
    painter.setFont(font);
    for (const auto& node : graph.nodes) {
        const float x = node->x;
        const float y = node->y;
        // The pen has to be set again for each node, because the dummy points and the labels of
        // the node before it leave another one behind.
        painter.setPen(QPen(QColor(128, 128, 128), 2));
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                for (const MuvraMonitor::InputPin* target : pin->connections) {
                    const Node* to = target->group->node;
                    // Between real tasks the line runs from 6 pixels below the output pin's offset
                    // to 6 above the input pin's, which is the height of the pin squares. A dummy
                    // node has no drawn pins, so lines meet at its centre and a long connection
                    // looks continuous.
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
            // last keeps the position of the final pin, since px has already moved one step
            // further when the loop ends. For three pins 30 apart starting at 100, last is 160 and
            // the label is centred at 130; using px would shift it to 145.
            float last = px;
            for (std::size_t i = 0; i < group->pins.size(); ++i) {
                painter.fillRect(QRectF(px - 3, top - 6, 6, 6), foreground);
                // From the second pin on, a bar 2 pixels high reaches back to the pin before it,
                // which shows the pins as one group.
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

// Times painter set-up, drawing and end() for one frame. The graph here still has its unconnected
// output pins, while the frame table trims them first, so these times are not the ones behind the
// table's ratios.
void QPainterFrame(benchmark::State& state)
{
    const std::unique_ptr<GraphView> graph = laidOut(makeDag(static_cast<int>(state.range(0)), 17));
    const int width = static_cast<int>(state.range(1));
    // Only the width is a benchmark argument; the height follows from it, 500 for 500 and 1024 for
    // anything else.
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

// Gives the x of a path at height y by linear interpolation. The path must not be empty and must
// run in ascending y; above its start or below its end the nearest end point's x is used. For
// points (10, 0) and (30, 40), y = 10 gives t = 0.25 and x = 15.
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
    // lines is taken by value because it is sorted here. Duplicates are removed by exact
    // comparison, so the nodes of one row count as one line only if their y values are identical.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    uint64_t crossings = 0;
    // Writing the bound as k + 1 keeps an empty list of lines from wrapping around the unsigned
    // size.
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
        // Dummy nodes add their rows too, though no path starts at them; they are reached below
        // from the real task at the upper end of the connection.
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
                    // Follows a long connection through its dummy nodes, each of which passes it
                    // on through its first pin's first connection, until a real task is reached.
                    // The target variable is a copy of the pointer, so moving it along leaves the
                    // graph unchanged. A connection over one dummy gives three points.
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
        // Graphviz's y axis points up, the monitor's down. Negating y here and in the path points
        // makes both run from top to bottom, as crossingsOf expects.
        lines.push_back(-ND_coord(n).y);
        for (Agedge_t* e = agfstout(g, n); e; e = agnxtout(g, e)) {
            const char* tail = agget(e, const_cast<char*>("tailport"));
            // Port names repeat from task to task, so the node is part of the key. Edges leaving
            // the same output share the string, such as "o0:s", and therefore one number, which
            // keeps them from counting as crossing each other.
            const int number = pinNumbers
                                   .emplace(std::make_pair(n, std::string(tail ? tail : "")),
                                            static_cast<int>(pinNumbers.size()))
                                   .first->second;
            Path path;
            if (ED_spl(e) != nullptr && ED_spl(e)->size > 0) {
                const bezier& b = ED_spl(e)->list[0];
                // The start and end points are stored apart from the control points and are valid
                // only when their flags are set.
                if (b.sflag)
                    path.emplace_back(b.sp.x, -b.sp.y);
                for (int i = 0; i < b.size; ++i)
                    path.emplace_back(b.list[i].x, -b.list[i].y);
                if (b.eflag)
                    path.emplace_back(b.ep.x, -b.ep.y);
            }
            // An edge without a usable spline is left out, since xAt reads the front and back of
            // the path and needs points to work with.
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


// --- The window's OpenGL frame over a running framework graph ---

using Clock = std::chrono::steady_clock;

// Worker threads read this without a lock, so it may only change while no pipeline is running;
// main sets it while reading the arguments.
int g_jobMicroseconds = 100;

double microsecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Waits by running in a loop instead of sleeping, so that a job really occupies its worker thread.
// With 0 it returns almost at once.
void spin(int microseconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(microseconds);
    while (Clock::now() < end) {
    }
}

// The kind name given here has to match the "Bench" kind that the tasks below name when they add
// their pins.
struct BenchItem : Muvra::Media
{
    BenchItem() : Media("Bench", sizeof(BenchItem), 0) {}
};
static_assert(Muvra::isMediaKind<BenchItem>, "BenchItem must be a media kind");

// A task of the DAG: one item on each connected output pin per job.
class BenchTask : public Muvra::Task
{
public:
    BenchTask(const Dag::Task& task, std::vector<std::string> connected)
        : Task(task.name, "BenchTask", false), m_connected(std::move(connected))
    {
        for (int p = 0; p < task.inputs; ++p)
            addInputPin("in", std::to_string(p), "Bench");
        for (int p = 0; p < task.outputs; ++p)
            addOutputPin("out", std::to_string(p), "Bench");
    }
    void commence() override {}
    void conclude() override {}
    // Forwards the first input item to every connected output and creates none of its own.
    // buildTasks uses this class only for tasks with at least one input, so media[0] exists. The
    // items are given up last, because media[0] is still needed while it is being pushed.
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context) override
    {
        spin(g_jobMicroseconds);
        for (const std::string& pin : m_connected)
            context->push("out", pin, media[0]);
        for (Muvra::Media* item : media)
            Muvra::endMediaUsage(item);
        return true;
    }

private:
    std::vector<std::string> m_connected;
};

class BenchSource : public Muvra::TaskSource
{
public:
    BenchSource(const Dag::Task& task, std::vector<std::string> connected)
        : TaskSource(task.name, "BenchSource"), m_connected(std::move(connected))
    {
        for (int p = 0; p < task.outputs; ++p)
            addOutputPin("out", std::to_string(p), "Bench");
    }
    // Production is asked for once at the start and again at the end of each produce, so the
    // source keeps the pipeline supplied until it is stopped.
    void commence() override { suggestProduction(); }
    void conclude() override {}
    bool produce(ThreadContext* context) override
    {
        spin(g_jobMicroseconds);
        BenchItem* item = Muvra::createMedia<BenchItem>();
        for (const std::string& pin : m_connected)
            context->push("out", pin, item);
        // Ends the source's own use of the item, which it holds from createMedia until all pushes
        // are done. This also happens when no output is connected.
        Muvra::endMediaUsage(item);
        suggestProduction();
        return true;
    }

private:
    std::vector<std::string> m_connected;
};

void concluded(bool, const std::string&) {}

// The DAG as framework tasks (the framework owns them); answers its sources.
std::vector<Muvra::Task*> buildTasks(const Dag& dag)
{
    std::vector<std::vector<std::string>> connected(dag.tasks.size());
    for (const Dag::Edge& e : dag.edges) {
        auto& pins = connected[static_cast<std::size_t>(e.from)];
        const std::string pin = std::to_string(e.output);
        // Several edges may leave one output pin. Its name is kept once, so that a job pushes one
        // item on the pin and not one per edge.
        if (std::find(pins.begin(), pins.end(), pin) == pins.end())
            pins.push_back(pin);
    }
    std::vector<Muvra::Task*> tasks, sources;
    for (std::size_t i = 0; i < dag.tasks.size(); ++i) {
        if (dag.tasks[i].inputs == 0) {
            tasks.push_back(new BenchSource(dag.tasks[i], connected[i]));
            sources.push_back(tasks.back());
        } else {
            tasks.push_back(new BenchTask(dag.tasks[i], connected[i]));
        }
    }
    for (const Dag::Edge& e : dag.edges)
        Muvra::connect(tasks[static_cast<std::size_t>(e.from)], "out", std::to_string(e.output),
                       std::to_string(e.input), "in", tasks[static_cast<std::size_t>(e.to)]);
    return sources;
}

// The monitor's window, its frames timed step by step and asked for one at a
// time.
class TimedState : public MuvraMonitor::State
{
public:
    // All values are microseconds. draw runs from the start of the frame to the end of glFinish,
    // so it already contains lock and finish; only swap comes on top of it.
    struct Frame
    {
        double lock, draw, finish, swap;
    };

    // destruct() is called here, while the mutex, the condition variable and the frame list still
    // exist, because onDraw uses them and may run on another thread.
    ~TimedState() override { destruct(); }

    // Asks for a frame and waits until it is drawn, serving the GUI thread's
    // events meanwhile (the window's Qt side lives there); false after 30 s.
    bool drawFrame(Frame* frame = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The count is taken before the request. Taken afterwards, it could already include the
        // requested frame, and the wait would miss it.
        const std::size_t before = m_frames.size();
        lock.unlock();
        requestRedraw();
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
        lock.lock();
        while (!m_drawn.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_frames.size() > before; })) {
            // The mutex is released while events are served, so that onDraw can store its frame
            // meanwhile. The wait is cut into steps of 1 ms to return to the event loop often.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (Clock::now() > limit)
                return false;
            lock.lock();
        }
        if (frame)
            *frame = m_frames.back();
        return true;
    }

    // Whether every task shows its mean process time; then the pipeline's
    // mean job in microseconds.
    bool allTimed(double* meanJob)
    {
        std::lock_guard<Tolm::Mutex> lock(getMutex());
        double sum = 0;
        int count = 0;
        for (const auto& graph : graphViews())
            for (const auto& node : graph->nodes) {
                if (node->isDummy())
                    continue;
                // A negative latency means no time is known yet, and a width of 0 that the node
                // has no size yet. One such node makes the whole answer false, and meanJob is then
                // left untouched.
                if (node->latency < 0 || node->width <= 0)
                    return false;
                // Latencies are in milliseconds: 0.10 and 0.14 add 100 and 140, for a mean of 120
                // microseconds.
                sum += node->latency * 1000.0;
                ++count;
            }
        if (count == 0)
            return false;
        *meanJob = sum / count;
        return true;
    }

protected:
    void onDraw() override
    {
        const Clock::time_point start = Clock::now();
        const bool read = readFramework();
        const Clock::time_point readDone = Clock::now();
        // If the framework could not be read, nothing is painted or swapped and finish and swap
        // come out near 0. The frame is still stored and announced, so a waiting drawFrame
        // returns.
        Clock::time_point painted = readDone;
        if (read) {
            paint();
            painted = Clock::now();
            // OpenGL may queue commands and return early. Waiting for them here counts the
            // rasterising as part of the draw and keeps it out of the swap time.
            glFinish();
        }
        const Clock::time_point drawn = Clock::now();
        if (read) {
            swapBuffers();
            glFinish();
        }
        const Clock::time_point swapped = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back({microsecondsBetween(start, readDone), microsecondsBetween(start, drawn),
                                microsecondsBetween(painted, drawn), microsecondsBetween(drawn, swapped)});
        }
        m_drawn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_drawn;
    std::vector<Frame> m_frames;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: for 30 frames, index 15, the
    // 16th smallest. The parameter is a copy, so the caller's order stays as it was.
    return values[values.size() / 2];
}

const int kFrames = 30;

double qpainterMedian(const Dag& dag, int width, int height)
{
    const std::unique_ptr<GraphView> graph = laidOut(dag);
    QImage image(width, height, QImage::Format_RGB32);
    QFont font(QStringLiteral("courier"));
    font.setPixelSize(10);
    std::vector<double> times;
    for (int i = 0; i < kFrames + 5; ++i) {
        const Clock::time_point start = Clock::now();
        QPainter painter(&image);
        paintFrame(painter, *graph, font);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        // The first five frames only warm up fonts and caches and are dropped, which leaves
        // kFrames values.
        if (i >= 5)
            times.push_back(microsecondsBetween(start, Clock::now()));
    }
    return median(times);
}

struct FrameRow
{
    int tasks, width, height;
    double lockRunning, lockStopped, draw, drawStopped, finish, swap, painter, meanJob;
    bool ok;
};

// Measures one table row. The order matters: QPainter is timed before any worker thread competes
// for the processor, and the window lives in an inner block so that it is gone before
// Muvra::end(). ok stays false unless the whole running series was drawn.
FrameRow measureFrames(int count, int width, int height)
{
    FrameRow row{count, width, height, 0, 0, 0, 0, 0, 0, 0, 0, false};
    const Dag dag = withoutLooseOutputs(makeDag(count, 17));
    row.painter = qpainterMedian(dag, width, height);
    Muvra::begin();
    Muvra::setNumThreads(2);
    const std::vector<Muvra::Task*> sources = buildTasks(dag);
    {
        TimedState state;
        state.construct(false, true, 0, 0);
        state.setRedrawInterval(0);
        state.setSize(width, height);
        state.show(true);
        _muvraAddMonitor(&MuvraMonitor_Callback, &state);
        // Sources of one graph start it once.
        for (Muvra::Task* source : sources) {
            try {
                Muvra::start(source, &concluded, "monitor frame bench");
            } catch (const char* text) {
                // Another source of the same graph started it already.
                if (std::strstr(text, "must be stopped") == nullptr)
                    std::fprintf(stderr, "start: %s\n", text);
            } catch (const std::string& text) {
                if (text.find("must be stopped") == std::string::npos)
                    std::fprintf(stderr, "start: %s\n", text.c_str());
            }
        }
        double meanJob = 0;
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
        bool timed = false;
        int drawn = 0;
        // Draws frames until every task shows a time or 10 seconds have passed. The limit is
        // checked only between frames, and a frame that never arrives takes 30 seconds by itself.
        while (!(timed = state.allTimed(&meanJob)) && Clock::now() < limit)
            drawn += state.drawFrame();
        if (!timed)
            std::fprintf(stderr, "frames %d\n%s\n", drawn, Muvra::summary2string().c_str());
        if (timed) {
            std::vector<double> lock, draw, finish, swap;
            TimedState::Frame frame{};
            // Five frames of warm-up, then kFrames measured ones. The loop ends at the first frame
            // that fails, leaving finish short, which row.ok detects.
            for (int i = 0; i < kFrames + 5 && state.drawFrame(&frame); ++i)
                if (i >= 5) {
                    lock.push_back(frame.lock);
                    draw.push_back(frame.draw);
                    finish.push_back(frame.finish);
                    swap.push_back(frame.swap);
                }
            // Reads the mean again, now that more jobs have run. If this fails, meanJob keeps the
            // value from the waiting loop.
            state.allTimed(&meanJob);
            row.lockRunning = median(lock);
            row.draw = median(draw);
            row.finish = median(finish);
            row.swap = median(swap);
            row.meanJob = meanJob;
            for (Muvra::Task* source : sources) {
                try {
                    Muvra::stop(source);
                } catch (...) {
                }
            }
            // lock and draw are reused for the stopped pipeline, their medians being stored
            // already. finish must keep the running frames, because row.ok checks its length.
            lock.clear();
            draw.clear();
            for (int i = 0; i < kFrames && state.drawFrame(&frame); ++i) {
                lock.push_back(frame.lock);
                draw.push_back(frame.draw);
            }
            row.lockStopped = median(lock);
            row.drawStopped = median(draw);
            row.ok = finish.size() == static_cast<std::size_t>(kFrames);
        }
        // The registration holds the address of state, so it has to be removed before the block
        // ends and state is destroyed.
        _muvraRemoveMonitor(&MuvraMonitor_Callback);
    }
    Muvra::end();
    return row;
}

void printFrameTable()
{
    // Any other platform plugin gets a message in place of the table, so the rest of the benchmark
    // also works offscreen.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("\nOpenGL frame: skipped, needs an X display (platform %s).\n",
                    QGuiApplication::platformName().toUtf8().constData());
        return;
    }
    std::printf("\nOpenGL frame of the monitor window against QPainterFrame (medians of %d frames, "
                "microseconds; jobs spin %d us):\n",
                kFrames, g_jobMicroseconds);
    std::printf("%-6s %-10s %9s %9s %9s %9s %7s %7s %9s %9s %9s %9s %9s\n", "tasks", "size", "draw", "glFinish",
                "draw stop", "QPainter", "ratio", "stopped", "swap", "lock run", "lock stop", "run/job",
                "stop/job");
    for (int size : kSizes)
        for (const auto& resolution : {std::make_pair(500, 500), std::make_pair(1280, 1024)}) {
            const FrameRow row = measureFrames(size, resolution.first, resolution.second);
            const std::string dimensions = std::to_string(row.width) + "x" + std::to_string(row.height);
            if (!row.ok) {
                std::printf("%-6d %-10s no frames (the window or the pipeline did not come up)\n", size,
                            dimensions.c_str());
                continue;
            }
            // The last two columns set the lock step against the mean job: 12 microseconds of lock
            // with a mean job of 120 print as 0.100.
            std::printf("%-6d %-10s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %9.1f %9.1f %9.1f %9.3f %9.3f\n",
                        row.tasks, dimensions.c_str(), row.draw, row.finish, row.drawStopped, row.painter,
                        row.draw / row.painter, row.drawStopped / row.painter, row.swap,
                        row.lockRunning, row.lockStopped, row.lockRunning / row.meanJob,
                        row.lockStopped / row.meanJob);
        }
    std::printf("Target: draw / QPainter <= 2. The draw includes the lock step and glFinish (the driver's\n"
                "rasterising); the mean job is the pipeline's mean process time as the monitor shows it.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // The window's frame needs the X display; without one everything else
    // runs offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool frames = true;
    // Takes out this program's own options before the benchmark library sees them, as it would
    // report them as unrecognised and end the run.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--job_us=", 9) == 0) {
            // Text that is not a number gives 0, and negative values are raised to 0.
            g_jobMicroseconds = std::max(0, std::atoi(argv[i] + 9));
        } else if (std::strcmp(argv[i], "--no_frames") == 0) {
            frames = false;
        } else {
            continue;
        }
        // Closes the gap by moving the later arguments down. Stepping i back makes the loop look
        // at the same slot again, so in "--no_frames --job_us=50" the second option is not
        // skipped.
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The names must match the registered benchmark functions, which the reporter pairs by name to
    // form the ratios.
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
    if (frames)
        printFrameTable();
    benchmark::Shutdown();
    // Comes after the last dot layout, since freeing the context leaves the pointer kept in gvc()
    // dangling.
    gvFreeContext(gvc());
    return 0;
}
