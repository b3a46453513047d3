#pragma once
// The record of one scheduler worker. The scheduler hands it to a task's
// process or produce; the task pushes its results through it. It is valid only
// during that call, and only on the calling worker.
#include "muvra/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Scheduler;

namespace Tolm {
class Thread;
}

namespace Muvra {
class Media;
struct InputGroup;
struct OutputPin;
struct TaskInternal;
} // namespace Muvra

class ThreadContext
{
public:
    // What the worker's current job is about. A worker that is held back may
    // run another job in the middle of its own; it sets this aside meanwhile.
    struct Frame
    {
        Muvra::TaskInternal* task = nullptr;
        int64_t priority = INT64_MAX;
        int64_t originTime = 0;
        int64_t stageNumber = 0;
        Muvra::InputGroup* inputGroup = nullptr;
        std::vector<Muvra::Media*> inputMedia;
        std::vector<Muvra::OutputPin*> pushedPins;
        std::vector<Muvra::Media*> pushedMedia;
    };

    ThreadContext(Scheduler* owner, uint32_t workerIndex);
    ~ThreadContext();

    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    // Hands media to output pin pin of output group group. Nothing reaches a
    // downstream task before the calling process or produce has returned; the
    // push holds a usage of its own until then, so the caller still ends the
    // usage it holds. A process or produce that throws loses its pushes.
    void push(const std::string& group, const std::string& pin, Muvra::Media* media);

    uint32_t getIndex() const { return index; }

    // The worker waits for its turn, after it has named itself the waiter of a
    // stage under the framework mutex and released the mutex: it spins a short
    // while, since the stage before is usually about to finish, and then
    // sleeps on its semaphore.
    void waitTurn();
    // Gives the waiting worker its turn (once per waitTurn); posts its
    // semaphore only when it sleeps.
    void wake();

    Scheduler* scheduler;
    uint32_t index;
    // A job that this worker placed for itself waits in the scheduler's thread
    // jobs (framework mutex).
    bool coherentJobPlaced = false;
    Frame frame;
    // A worker held back on a stage that this worker's job has let go on; it
    // is woken once this worker releases the framework mutex (framework mutex).
    ThreadContext* wakeOnRelease = nullptr;
    // The worker waits on it for its turn or while it is held back.
    Tolm::Semaphore semaphore;
    Tolm::Thread* thread = nullptr;

private:
    enum Turn : int32_t { Waiting = 0, Sleeping = 1, Given = 2 };
    std::atomic<int32_t> m_turn{Waiting};
};
