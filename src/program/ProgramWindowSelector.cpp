/*
 * Wraps a window selection widget built from the director's views and passes its pick on as a
 * signal of its own. The widget is held by a QPointer, so showing and destroying both cope with
 * one that has already gone.
 */
#include "program/ProgramWindowSelector.h"

#include "display/DisplayView.h"
#include "display/WinWindowSelectWidget.h"
#include "program/ProgramKeyboardHook.h"

namespace Receiver {

namespace {

// Views that are not a DisplayView, null ones included, are left out; the others keep their order.
std::vector<DisplayView*> displayViews(const std::vector<QWidget*>& views)
{
    std::vector<DisplayView*> result;
    for (QWidget* view : views)
        if (auto* displayView = qobject_cast<DisplayView*>(view))
            result.push_back(displayView);
    return result;
}

} // namespace

ProgramWindowSelector::ProgramWindowSelector(IDisplayWindowDirector* director,
                                             const std::vector<QWidget*>& views)
    : m_widget(new WinWindowSelectWidget(director, displayViews(views), nullptr, [](bool fakeShift) {
          // The widget receives a factory rather than a hook; each call makes a new hook, owned by
          // whoever called.
          return std::unique_ptr<IWindowSelectKeyboardHook>(new ProgramKeyboardHook(fakeShift));
      }))
{
    connect(m_widget, &WindowSelectWidget::signalWindowSelected, this,
            [this](DisplayView* view) { Q_EMIT signalWindowSelected(view); });
}

ProgramWindowSelector::~ProgramWindowSelector()
{
    // The widget may still be inside its own key handler: it goes later.
    if (m_widget)
        m_widget->deleteLater();
}

void ProgramWindowSelector::activateAndShow()
{
    if (!m_widget)
        return;
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
    m_widget->setFocus();
}

} // namespace Receiver

#include "moc_ProgramWindowSelector.cpp"
