#pragma once
// The media graph framework's services: build, connect, start, stop, destroy
// and describe graphs of tasks, and tune the scheduler.
//
//   Muvra::begin();
//   Source* source = new Source("src");      // tasks register themselves
//   Sink* sink = new Sink("sink");
//   Muvra::connect(source, "out", "out", "in", "in", sink);
//   Muvra::start(source, onConclude, "my graph");
//   ...
//   Muvra::destroy(source);                   // stops and deletes the whole graph
//   Muvra::end();
//
// Failures throw the formatted message as a std::string; a few internal and
// usage errors throw a plain C string. Guarded functions called without
// services throw "<function>: First use Muvra::begin() to start services.".
#include <cstdint>
#include <string>

namespace Muvra {

class Task;

// Called when a graph concludes: (concluded with an error, the graph's text,
// the flag again).
typedef void (*ConcludeCallback)(bool error, const std::string& text, bool flag);
typedef void (*ConcludeCallback2)(bool error, const std::string& text);
typedef void (*ConcludeCallbackWithUser)(void* user, bool error, const std::string& text, bool flag);

// Starts the services, or counts one more user of them.
void begin();
// Counts one user less; the last one deletes the services. Graphs that still
// exist are stopped and deleted with them.
void end();

Task* findTask(const std::string& name);

// Connects output pin outputPin of producer's group outputGroup to input pin
// inputPin of consumer's group inputGroup (note the mirrored order) and joins
// the two graphs. Both graphs must be stopped.
void connect(Task* producer, const std::string& outputGroup, const std::string& outputPin,
             const std::string& inputPin, const std::string& inputGroup, Task* consumer);
void connectSynchronization(Task* source, Task* destination);

// Disconnecting input pins splits a graph where it falls apart.
void disconnect(const std::string& inputPin, const std::string& inputGroup, Task* task);
void disconnect(const std::string& inputGroup, Task* task);
void disconnect(Task* task);
void disconnect(Task* task, const std::string& outputGroup, const std::string& outputPin);
void disconnect(Task* task, const std::string& outputGroup);
void disconnectInputs(Task* task);
void disconnectOutputs(Task* task);

// Stops, unregisters and deletes the whole graph that holds the task.
void destroy(Task* task);
bool isConnected(Task* first, Task* second);
bool isFullyConnected(Task* task, std::string& report);

// Starts the graph of the task with the callback and label it already has.
void start(Task* task);
// Installs the callback (replacing any other), appends a non-empty label to
// the graph's text and starts the graph.
void start(Task* task, ConcludeCallback callback, const std::string& label);
void start(Task* task, ConcludeCallback2 callback, const std::string& label);
void start(Task* task, ConcludeCallbackWithUser callback, void* user, const std::string& label);
// Tells a running graph to conclude and waits until it has. Throws the C
// string "Muvra::stop: graph was not stopped successfully." when the graph is
// not stopped afterwards (a graph that is still commencing).
void stop(Task* task);
// As stop, waiting at most milliseconds: true when the graph concluded (or
// there was nothing to wait for).
bool stopTryWait(Task* task, uint32_t milliseconds);
// Waits until the graph of the task concludes.
void wait(Task* task);

// 1 to 100 worker threads.
void setNumThreads(unsigned count);
unsigned getNumThreads();
// A worker that completes the stage with index above limit in an input
// group's table waits until the stage before it has been processed.
void setInputPinQueueMax(uint32_t limit);
uint32_t getInputPinQueueMax();
void setThreadCoherentScheduling(bool on);
// Levels 0 (highest) to 6 (idle); workers run at 4 (below normal).
void setWorkerThreadPriorities(unsigned level);
void setVerbose(bool on);
bool isVerbose();
bool setMemoryManagerOption(unsigned option);

std::string graph2string(Task* task);
std::string graphs2string();
std::string latencies2string(Task* task);
std::string status2string();
std::string summary2string();
std::string threads2string();

} // namespace Muvra

// A graph monitor: event 0 the structure of the graphs changed, 1 the
// services are ending. Called with the framework mutex held.
typedef void (*MonitorCallback)(int32_t event, void* user);

void _muvraAddMonitor(MonitorCallback callback, void* user);
void _muvraRemoveMonitor(MonitorCallback callback);
