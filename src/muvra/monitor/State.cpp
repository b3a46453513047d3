/*
 * Mirrors the framework's graphs into a private model of nodes and pins, has Layout place it and
 * paints it with OpenGL. A structure event sets a flag and posts a message; the message handler
 * rebuilds the model under the framework's lock and lays it out after releasing that lock. A frame
 * rebuilds first if the flag is still set, refreshes the mean latencies and then paints from the
 * model without the lock. The model keeps raw pointers to tasks and statistics, which
 * updateLatencies() follows under the lock. Keys change the zoom, the shift and the display
 * switches, which painting applies.
 */
#include "muvra/monitor/State.h"

#include "muvra/InputGroup.h"
#include "muvra/InputPin.h"
#include "muvra/MuvraGraph.h"
#include "muvra/MuvraState.h"
#include "muvra/OutputGroup.h"
#include "muvra/OutputPin.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"
#include "muvra/Thread.h"
#include "muvra/monitor/Layout.h"
#include "muvra/monitor/TextDrawing.h"

#include <GL/gl.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace MuvraMonitor {

namespace {

const char* const kUpdateStructure = "update structure";

// Holds the framework's lock while the framework exists; owns() is false
// once it has ended (the picture must not be read from it then).
class FrameworkAccess
{
public:
    // The global lock comes first and keeps the framework from ending while its state is in use.
    // The ended flag and the state pointer are read after that, so neither can go stale before the
    // state's own lock is taken.
    explicit FrameworkAccess(const std::atomic<bool>& ended) : m_global(MuvraState::globalMutex())
    {
        m_state = ended ? nullptr : MuvraState::get();
        if (m_state)
            m_state->mutex.lock();
    }
    // The body releases the state's lock and the member then releases the global one, so the state
    // still cannot go away while its mutex is being unlocked.
    ~FrameworkAccess()
    {
        if (m_state)
            m_state->mutex.unlock();
    }
    MuvraState* state() const { return m_state; }

private:
    std::lock_guard<Tolm::Mutex> m_global;
    MuvraState* m_state = nullptr;
};

// Looks a pin up by the names rebuild() gave the group and the pin. Null means that no group of
// that name holds such a pin; with repeated names the first match wins.
InputPin* findInputPin(Node& node, const std::string& group, const std::string& pin)
{
    for (auto& g : node.inputGroups)
        if (g->name == group)
            for (auto& p : g->pins)
                if (p->name == pin)
                    return p.get();
    return nullptr;
}

OutputPin* findOutputPin(Node& node, const std::string& group, const std::string& pin)
{
    for (auto& g : node.outputGroups)
        if (g->name == group)
            for (auto& p : g->pins)
                if (p->name == pin)
                    return p.get();
    return nullptr;
}

void printHelp()
{
    std::fputs("Window commands:\n", stdout);
    std::fputs("  t : toggle drawing the timing\n", stdout);
    std::fputs("  f : scale and shift the drawing to fit in the window\n", stdout);
    std::fputs("  + : zoom in\n", stdout);
    std::fputs("  - : zoom out\n", stdout);
    std::fputs("Press the arrow keys to shift the drawing\n\n", stdout);
    std::fflush(stdout);
}

} // namespace

State::State() : kvGraphics::Window("Muvra Monitor") {}

// Ends the window while this class's overrides and members still exist, since the window thread
// uses both; the base destructor would be too late. Monitor's destructor has already called
// destruct() by then, so a second call has to be harmless.
State::~State()
{
    destruct();
}

void State::frameworkEvent(int32_t event)
{
    switch (event) {
    case 0:
        // The flag is set before the message is posted, so a frame drawn before the message
        // arrives also knows that its picture is out of date.
        m_structureChanged = true;
        postMessage(kUpdateStructure, 0);
        break;
    case 1:
        // The window thread may wait for the lock the caller holds: it is
        // only told to end here, and joined by whoever destroys the monitor.
        m_ended = true;
        postClose();
        break;
    default:
        throw "MuvraMonitor_Callback: Unknown event.";
    }
}

// Works in three passes: nodes, then pins and synchronisation links, then connections. A
// connection needs the pins of both its ends, and a producer may come later in the order than its
// consumer, so the passes cannot be merged. The map covers all graphs, which lets links and
// connections find tasks of another graph. Positions are not set here; the layout must follow.
void State::rebuild()
{
    MuvraState* muvra = MuvraState::get();
    m_graphViews.clear();
    std::map<const Muvra::TaskInternal*, Node*> nodes;
    std::vector<const Muvra::TaskInternal*> order;
    for (MuvraGraph* graph : muvra->graphs) {
        m_graphViews.push_back(std::make_unique<GraphView>());
        GraphView& view = *m_graphViews.back();
        for (Muvra::TaskInternal* task : graph->tasks) {
            Node* node = view.addNode();
            node->name = task->name();
            node->task = task->task;
            nodes[task] = node;
            order.push_back(task);
        }
    }
    for (const Muvra::TaskInternal* task : order) {
        Node* node = nodes[task];
        for (const auto& group : task->inputGroups) {
            InputGroup* view = node->addInputGroup(group.first);
            // Refers to the framework's own object, so it may be followed only with the
            // framework's lock held. The latency of -1 keeps the figure hidden until a value has
            // been recorded.
            view->latencyStatistics = &group.second->latency;
            view->latency = -1.0;
            for (const auto& pin : group.second->pins)
                view->addPin(pin.first, pin.second->mediaType);
        }
        for (const auto& group : task->outputGroups) {
            OutputGroup* view = node->addOutputGroup(group.first);
            for (const auto& pin : group.second->pins)
                view->addPin(pin.first, pin.second->mediaType);
        }
        for (const Muvra::TaskInternal* target : task->syncTargets) {
            // A null target, or one that is in none of the listed graphs, is dropped without an
            // error.
            auto found = target ? nodes.find(target) : nodes.end();
            if (found != nodes.end())
                node->synchronizationTargets.push_back(found->second);
        }
    }
    for (const Muvra::TaskInternal* task : order) {
        Node* node = nodes[task];
        for (const auto& group : task->inputGroups) {
            for (const auto& pin : group.second->pins) {
                const Muvra::OutputPin* source = pin.second->source;
                if (!source)
                    continue;
                InputPin* input = findInputPin(*node, group.first, pin.first);
                if (!input)
                    throw "MuvraMonitor: Internal error: Could not find input pin.";
                auto producer = nodes.find(source->group->owner);
                OutputPin* output = producer == nodes.end()
                                        ? nullptr
                                        : findOutputPin(*producer->second, source->group->name, source->name);
                if (!output)
                    throw "MuvraMonitor: Internal error: Could not find output pin.";
                if (input->source)
                    throw "MuvraMonitor: Internal error: Input pin already was connected.";
                Node::connect(output, input);
                Node* from = producer->second;
                // A task feeding itself gets no node edge; the layout routes
                // its connection as a loop.
                if (from == node)
                    continue;
                // Node edges are entered once per pair of tasks, however many pins join them. Two
                // connections from A to B make two pin connections but a single entry in each of
                // the two lists.
                bool known = false;
                for (Node* p : node->predecessors)
                    known = known || p == from;
                if (!known) {
                    node->predecessors.push_back(from);
                    from->successors.push_back(node);
                }
            }
        }
    }
}

// Divides the recorded means by 1000 to get milliseconds: a mean of 2500 becomes 2.5 and is drawn
// as 2.50. Without a recorded value the latency keeps its former value, which after a rebuild is
// the negative "unknown". Needs the framework's lock and a model that matches the present
// structure.
void State::updateLatencies()
{
    for (auto& graph : m_graphViews) {
        for (auto& node : graph->nodes) {
            if (!node->task)
                continue;
            const Statistics::OneD& stats = node->task->internal()->stats;
            if (stats.count() > 0)
                node->latency = stats.mean() / 1000.0;
            for (auto& group : node->inputGroups)
                if (group->latencyStatistics && group->latencyStatistics->count() > 0)
                    group->latency = group->latencyStatistics->mean() / 1000.0;
        }
    }
}

void State::onInit()
{
    // New statistics arrive without any event, so the figures stay current through timed redraws.
    setRedrawInterval(1);
}

void State::onExit() {}

void State::onResize(int32_t width, int32_t height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, static_cast<GLfloat>(height), 0);
    glTranslatef(0.375f, -0.375f, 0);
    glRotatef(180, 1, 0, 0);
}

// Key releases are ignored. paint() subtracts the shift before it scales, so a step of 10 moves
// the picture by 20 pixels at zoom 2; raising the shift moves the picture left or up.
void State::onKey(uint8_t key, bool down)
{
    if (!down)
        return;
    switch (key) {
    case 17:
        m_shiftY += 10;
        break;
    case 18:
        m_shiftY -= 10;
        break;
    case 19:
        m_shiftX += 10;
        break;
    case 20:
        m_shiftX -= 10;
        break;
    case '+':
    case '=':
        // Zoom steps multiply, so two presses give 1.21.
        m_zoom *= 1.1f;
        break;
    case '-':
        m_zoom *= 0.9f;
        break;
    case 'b':
        m_darkBackground = !m_darkBackground;
        break;
    case 'f':
        m_zoom = 1.0f;
        m_shiftX = 0.0f;
        m_shiftY = 0.0f;
        break;
    case 't':
        m_showTiming = !m_showTiming;
        break;
    default:
        // An unassigned key changes nothing in the picture, hence the return without a redraw.
        printHelp();
        return;
    }
    requestRedraw();
}

void State::onMouseButton(bool, bool, kvGraphics::Point) {}

void State::onMouseMove(kvGraphics::Point) {}

void State::onClose() {}

void State::onMessage(const std::string& text, int32_t)
{
    if (m_ended)
        return;
    if (text == kUpdateStructure) {
        {
            FrameworkAccess access(m_ended);
            if (!access.state())
                return;
            rebuild();
            // Cleared while the lock is still held. Events arrive under the same lock, so a change
            // cannot fall between the rebuild and this line and be lost.
            m_structureChanged = false;
        }
        kvGraphics::GLContext* context = &getContext();
        // Measures in the default font, which is also the one drawNode() writes the names in.
        Layout layout([context](const std::string& name) {
            int32_t width = 0, height = 0;
            kvGraphics::textExtent(context, name, width, height);
            return static_cast<float>(width);
        });
        layout.layoutGraphs(m_graphViews);
        requestRedraw();
        return;
    }
    Tolm::Thread::logf("MuvraMonitor: Unknown window message %s.\n", text.c_str());
}

void State::onDraw()
{
    // Once the framework has ended there is neither painting nor a swap.
    if (!readFramework())
        return;
    paint();
    swapBuffers();
}

bool State::readFramework()
{
    FrameworkAccess access(m_ended);
    if (!access.state())
        return false;
    // A frame can come before the posted message. Rebuilding first keeps updateLatencies() from
    // following pointers of the former structure; the layout is left to the message handler.
    if (m_structureChanged) {
        rebuild();
        m_structureChanged = false;
    }
    updateLatencies();
    return true;
}

void State::paint()
{
    if (m_darkBackground) {
        glClearColor(0, 0, 0, 1);
        m_foreground[0] = m_foreground[1] = m_foreground[2] = 1.0f;
    } else {
        glClearColor(1, 1, 1, 1);
        m_foreground[0] = m_foreground[1] = m_foreground[2] = 0.0f;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glScalef(m_zoom, m_zoom, 1);

    // Links can join nodes of different graphs, so they are drawn outside the per-graph
    // translation and each end adds the origin of its own graph.
    glColor3ub(0, 255, 0);
    glBegin(GL_LINES);
    for (auto& graph : m_graphViews) {
        for (auto& node : graph->nodes) {
            for (const Node* target : node->synchronizationTargets) {
                glVertex2f(graph->x + node->x - m_shiftX, graph->y + node->y - m_shiftY);
                glVertex2f(target->graph->x + target->x - m_shiftX, target->graph->y + target->y - m_shiftY);
            }
        }
    }
    glEnd();

    for (auto& graph : m_graphViews) {
        glPushMatrix();
        glTranslatef(graph->x - m_shiftX, graph->y - m_shiftY, 0);
        for (auto& node : graph->nodes)
            drawNode(*node);
        glPopMatrix();
    }
    glPopMatrix();
}

// Draws the outgoing connections, then the box with its pins and texts, in the coordinates of the
// node's graph. Connections are drawn from the output side alone, so each appears once.
void State::drawNode(const Node& node)
{
    const float x = node.x, y = node.y, w = node.width, h = node.height;
    kvGraphics::GLContext* context = &getContext();

    GLfloat lineWidth = 1;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glLineWidth(2);
    glColor3ub(128, 128, 128);
    glBegin(GL_LINES);
    for (const auto& group : node.outputGroups) {
        for (const auto& pin : group->pins) {
            for (const InputPin* target : pin->connections) {
                const Node& to = *target->group->node;
                if (node.isDummy())
                    glVertex2f(x, y);
                else
                    glVertex2f(x + pin->xOffset, y + pin->yOffset + 6);
                if (to.isDummy())
                    glVertex2f(to.x, to.y);
                else
                    glVertex2f(to.x + target->xOffset, to.y + target->yOffset - 6);
            }
        }
    }
    glEnd();
    glLineWidth(lineWidth);

    if (node.isDummy()) {
        GLfloat pointSize = 1;
        glGetFloatv(GL_POINT_SIZE, &pointSize);
        glPointSize(5);
        glColor3ub(100, 100, 100);
        glBegin(GL_POINTS);
        glVertex2f(x, y);
        glEnd();
        glPointSize(pointSize);
        return;
    }

    glColor3ub(100, 100, 50);
    glBegin(GL_QUADS);
    glVertex2f(x - w / 2, y - h / 2);
    glVertex2f(x + w / 2, y - h / 2);
    glVertex2f(x + w / 2, y + h / 2);
    glVertex2f(x - w / 2, y + h / 2);
    glEnd();

    const float top = y - h / 2;
    for (const auto& group : node.inputGroups) {
        float px = x + group->xOffset;
        float last = px;
        for (size_t i = 0; i < group->pins.size(); ++i) {
            glColor3fv(m_foreground);
            glRectf(px - 3, top, px + 3, top - 6);
            if (i > 0)
                glRectf(last, top - 2, px, top);
            last = px;
            px += node.inputPinSpacing;
        }
        if (m_showTiming && group->latency >= 0) {
            glColor3ub(255, 255, 0);
            // Centres the figure between the first and the last pin. With three pins 30 apart and
            // an offset of -30, the last is at +30 and the text is centred on x. As y runs down,
            // top + 5 lies inside the box.
            kvGraphics::drawText(context, (x + group->xOffset + last) / 2, top + 5, 0, true, "%.2f", group->latency);
        }
    }
    const float bottom = y + h / 2;
    for (const auto& group : node.outputGroups) {
        float px = x + group->xOffset;
        float last = px;
        for (size_t i = 0; i < group->pins.size(); ++i) {
            glColor3fv(m_foreground);
            glRectf(px - 3, bottom, px + 3, bottom + 6);
            if (i > 0)
                glRectf(last, bottom, px, bottom + 2);
            last = px;
            px += 30;
        }
    }
    glColor3ub(255, 255, 255);
    kvGraphics::drawText(context, x, y, 0, true, "%s", node.name.c_str());
    if (m_showTiming && node.latency >= 0) {
        glColor3ub(255, 255, 0);
        kvGraphics::drawText(context, x, y + 15, 0, true, "%.2f", node.latency);
    }
}

} // namespace MuvraMonitor
