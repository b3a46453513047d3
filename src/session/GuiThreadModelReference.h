#pragma once
// A reference to a display model, a GUI-thread object with posts of its own,
// whose release belongs to the GUI thread: let go elsewhere (its holder goes
// on an Ice thread or on a session's connect thread), it is handed to the GUI
// thread to drop, the last reference there is.
//
//   GuiThreadModelReference m_kept{model};     // a member of a holder that may go on any thread
//   servant->keepDisplayModel(m_kept.get());
#include <memory>

namespace Receiver {

class DisplayModel;

class GuiThreadModelReference
{
public:
    GuiThreadModelReference() = default;
    explicit GuiThreadModelReference(std::shared_ptr<DisplayModel> model) : m_model(std::move(model)) {}
    GuiThreadModelReference(const GuiThreadModelReference&) = delete;
    GuiThreadModelReference& operator=(const GuiThreadModelReference&) = delete;
    ~GuiThreadModelReference();

    void keep(std::shared_ptr<DisplayModel> model) { m_model = std::move(model); }
    const std::shared_ptr<DisplayModel>& get() const { return m_model; }

private:
    std::shared_ptr<DisplayModel> m_model;
};

} // namespace Receiver
