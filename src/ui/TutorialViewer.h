#pragma once
// The tutorial slide show: a frameless, application-modal window that shows
// one slide at a time in a horizontal strip, with previous and next arrows,
// one round breadcrumb per slide and a Close button. start() builds the slides
// and shows the first; Close closes the window, which deletes it.
#include "ui/KvMainWindow.h"
#include "ui/TutorialSlideInfo.h"

#include <QList>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QSignalMapper;
class QSpacerItem;
class QVBoxLayout;

namespace Receiver {

class TutorialSlide;

class TutorialViewer : public KvMainWindow
{
    Q_OBJECT

public:
    explicit TutorialViewer(TutorialSlideList slides);
    ~TutorialViewer() override;

    // Builds the slides and breadcrumbs and shows the window at the first
    // slide. Called once, right after construction.
    void start();

    int currentSlide() const { return m_current; }
    const QList<TutorialSlide*>& slides() const { return m_slides; }
    const QList<QPushButton*>& breadcrumbs() const { return m_breadcrumbs; }

    // The form.
    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QScrollArea* slideScroller = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* previousPB = nullptr;
    QWidget* tutorialBreadcrumb = nullptr;
    QWidget* breadcrumbLayoutWidget = nullptr;
    QHBoxLayout* breadcrumbLayout = nullptr;
    QPushButton* breadcrumbModel = nullptr;
    QPushButton* nextPB = nullptr;
    QHBoxLayout* horizontalLayout2 = nullptr;
    QPushButton* closeTourPB = nullptr;

public Q_SLOTS:
    void slotCloseTourClicked();
    void slotPreviousClicked();
    void slotNextClicked();
    void slotNavigationButtonClicked(int index);

private:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
    void goToSlide(int index);
    void showCurrentSlide();

    QWidget* m_content = nullptr;
    QWidget* m_slideStrip = nullptr;
    TutorialSlideList m_slideList;
    QList<TutorialSlide*> m_slides;
    QList<QPushButton*> m_breadcrumbs;
    QSignalMapper* m_mapper = nullptr;
    int m_current = 0;
};

} // namespace Receiver
