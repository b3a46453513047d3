#pragma once
// A node of a media graph: a uniquely named object with named input groups of
// named input pins and named output groups of named output pins, each pin
// typed by a media type name. Application tasks derive from it and implement
// commence, conclude and process; the scheduler calls them on its workers.
//
// A task is created alone in a graph of its own; Muvra::connect joins graphs,
// and Muvra::destroy deletes the whole graph with all its tasks (never delete
// a task yourself).
//
//   class Doubler : public Muvra::Task {
//   public:
//       Doubler() : Task("doubler", "Doubler", false) {
//           addInputPin("in", "in", "Video");
//           addOutputPin("out", "out", "Video");
//       }
//       void commence() override {}
//       void conclude() override {}
//       bool process(const std::string&, std::vector<Muvra::Media*>& in, ThreadContext* ctx) override {
//           ctx->push("out", "out", in[0]);   // the push holds its own usage
//           Muvra::endMediaUsage(in[0]);      // the task ends the usage it received
//           return true;
//       }
//   };
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ThreadContext;

namespace Statistics {
class OneD;
}

namespace Muvra {

class Media;
struct TaskInternal;

class Task
{
public:
    // Registers the task under its name in a new graph of its own. Throws
    // "Task constructor: First use Muvra::begin() to start services." without
    // services and "Muvra::Task: There is already a Task named [%s]." for a
    // taken name.
    Task(const std::string& name, const std::string& typeName, bool outOfOrder);
    // Frees groups and pins (ending the usages of media still in input slots)
    // and drops the task's synchronization links.
    virtual ~Task();

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Called on every task before its graph runs, and...
    virtual void commence() = 0;
    // ...when its graph concludes (also after a failed start, on the tasks
    // that had commenced).
    virtual void conclude() = 0;
    // A stage of the input group is complete: media holds one media per pin
    // in the group's pin order; the task owns one usage of each and ends it.
    // Results go out through context->push. Returning false asks the graph to
    // stop; throwing concludes the graph badly with the exception's text.
    virtual bool process(const std::string& inputGroup, std::vector<Media*>& media,
                         ThreadContext* context) = 0;
    virtual void synchReceive(uint32_t first, uint32_t second);
    virtual void receiveNotify(uint32_t value);

    void addInputPin(const std::string& group, const std::string& pin, const std::string& mediaType);
    void addOutputPin(const std::string& group, const std::string& pin, const std::string& mediaType);
    void removeInputPin(const std::string& group, const std::string& pin);
    void removeInputGroup(const std::string& group);
    void removeOutputPin(const std::string& group, const std::string& pin);
    void removeOutputGroup(const std::string& group);

    void getInputGroups(std::vector<std::string>& names) const;
    void getInputPins(const std::string& group, std::vector<std::string>& names) const;
    void getInputPinOrder(const std::string& group, std::vector<std::string>& names) const;
    void getOutputGroups(std::vector<std::string>& names) const;
    void getOutputPins(const std::string& group, std::vector<std::string>& names) const;
    Statistics::OneD* getInputGroupStats(const std::string& group) const;
    // Bounds what waits in an input group for a pin that falls behind or
    // never receives: when a media placed into the group leaves more than
    // limit stages in its table while the oldest still lacks a media, the
    // oldest stages are dropped with the media they hold, and the media are
    // reported as dropped (reportDroppedMedia). 0 (the default) sets no
    // limit. Throws for a group the task does not have.
    void setIncompleteStageLimit(const std::string& group, uint32_t limit);
    Statistics::OneD* getStats() const;

    // "stopped", "commencing", "running", "concluding", "concludingBadly".
    std::string getGraphState() const;
    void printPinSpecifications() const;
    std::string reportDroppedMedia(int32_t count);
    void notifyConcludeCallback(bool isError, const std::string& text, bool flag);
    // Call every synchronization target in turn with the framework mutex
    // held: a target must not wait for a graph to conclude.
    void sendNotify(uint32_t value);
    void sendSynch(uint32_t first, uint32_t second);

    void setLabel(const std::string& label) { m_label = label; }
    const std::string& getLabel() const { return m_label; }
    const std::string& getName() const { return m_name; }
    const std::string& getTypeName() const { return m_typeName; }
    int32_t getDroppedCount() const { return m_droppedCount.load(); }

    // The framework's record of the task.
    TaskInternal* internal() const { return m_internal.get(); }

protected:
    // For Muvra::TaskSource.
    Task(const std::string& name, const std::string& typeName, bool outOfOrder, bool isSource);

private:
    void registerTask();

    std::string m_name;
    std::string m_label;
    std::string m_typeName;
    std::unique_ptr<TaskInternal> m_internal;
    std::atomic<int32_t> m_droppedCount{0};
};

} // namespace Muvra
