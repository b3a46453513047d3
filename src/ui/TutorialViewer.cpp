/*
 * Shows tutorial slides side by side on a wide strip and scrolls a one-slide view along it. The
 * constructor builds the form and keeps the slide list; start() then makes a slide and a
 * breadcrumb button for each entry. Arrows and breadcrumbs both lead to goToSlide(), which updates
 * the buttons and m_current before showCurrentSlide() moves the strip. A slide, its breadcrumb and
 * its mapper id share one index, so m_slides and m_breadcrumbs must grow together.
 */
#include "ui/TutorialViewer.h"

#include "core/Log.h"
#include "ui/TutorialSlide.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalMapper>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Receiver {

TutorialViewer::TutorialViewer(TutorialSlideList slides) : KvMainWindow(nullptr)
{
    // Has no parent until scrollArea->setWidget() below takes ownership of it.
    m_content = new QWidget(nullptr);
    m_mapper = new QSignalMapper(this);
    setupUi(m_content);

    setTitle(QStringLiteral(" "));
    resizeContent(710, 615);
    setModality(true);
    setModalStyle();
    hideTitleBarButtons();
    collapseHeader();
    // The outer scroll area is not inside the form, so it needs its own copy of the sheet to get
    // the borderless QScrollArea rule.
    scrollArea->setStyleSheet(m_content->styleSheet());
    scrollArea->setWidget(m_content);
    // The model button is only a pattern for the breadcrumbs that start() makes; hidden, it takes
    // no room in the row.
    breadcrumbModel->hide();
    m_slideStrip = new QWidget(this);
    // The strip takes the place of the placeholder from setupUi(), which the scroll area deletes.
    slideScroller->setWidget(m_slideStrip);

    connect(nextPB, &QPushButton::clicked, this, &TutorialViewer::slotNextClicked);
    connect(previousPB, &QPushButton::clicked, this, &TutorialViewer::slotPreviousClicked);
    connect(closeTourPB, &QPushButton::clicked, this, &TutorialViewer::slotCloseTourClicked);

    // Only stored here; no slide exists until start() runs.
    m_slideList = std::move(slides);
}

TutorialViewer::~TutorialViewer()
{
    QX_LOG_DEBUG("TutorialViewer::dtor");
}

// Creates the form's widgets from top to bottom: slide view, navigation row, Close row. The style
// sheet finds them by object name, so renaming an object here means renaming its selector too.
void TutorialViewer::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("TutorialViewer"));
    form->resize(710, 570);
    form->setFixedSize(710, 570);
    // Each arrow picture holds several states, and background-position picks one: top left for
    // normal, top right for hover, pressed or checked, bottom right for disabled. The 10px radius
    // is half of a breadcrumb's 20px side, which makes it round.
    form->setStyleSheet(QStringLiteral(
        "QScrollArea { border: 0px solid #FFF; }\n"
        "#previousPB, #nextPB { border: 0px; background-position: top left; border-image: none; }\n"
        "#previousPB { background-image: url(:/buttons/tutorial-arrow-left); }\n"
        "#nextPB { background-image: url(:/buttons/tutorial-arrow-right); }\n"
        "#previousPB:hover, #previousPB:pressed, #previousPB:checked, #nextPB:hover, #nextPB:pressed,"
        " #nextPB:checked { border: 0px; background-position: top right; border-image: none; }\n"
        "#previousPB:disabled, #nextPB:disabled { border: 0px; background-position: bottom right;"
        " border-image: none; }\n"
        "#TutorialBreadcrumb QPushButton { background-color: #CCC; border: 0px; border-radius: 10px;"
        " border-image: none; }\n"
        "#TutorialBreadcrumb QPushButton:checked, #TutorialBreadcrumb QPushButton:pressed {"
        " background-color: #0096D6; border-image: none; }\n"
        "#closeTourPB { font-weight: bold; }"));

    verticalLayoutWidget = new QWidget(form);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(QRect(0, 0, 712, 570));
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(20, 5, 20, 0);

    slideScroller = new QScrollArea(verticalLayoutWidget);
    slideScroller->setObjectName(QStringLiteral("slideScroller"));
    // Exactly the size of one TutorialSlide, so neighbouring slides stay out of view.
    slideScroller->setFixedSize(670, 470);
    slideScroller->setFocusPolicy(Qt::NoFocus);
    slideScroller->setStyleSheet(QString());
    // The bars are only hidden; showCurrentSlide() still scrolls through the horizontal bar's
    // value.
    slideScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    slideScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip follows the height of the view, while the fixed width set in start() keeps it
    // wider than the view when there are several slides.
    slideScroller->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 670, 470));
    scrollAreaWidgetContents->setMinimumSize(0, 0);
    slideScroller->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(slideScroller);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(0);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const QMargins defaults = horizontalLayout->contentsMargins();
    // Drops the top and bottom margins but keeps the style's side margins.
    horizontalLayout->setContentsMargins(defaults.left(), 0, defaults.right(), 0);

    previousPB = new QPushButton(verticalLayoutWidget);
    previousPB->setObjectName(QStringLiteral("previousPB"));
    previousPB->setFixedSize(40, 40);
    horizontalLayout->addWidget(previousPB);

    tutorialBreadcrumb = new QWidget(verticalLayoutWidget);
    tutorialBreadcrumb->setObjectName(QStringLiteral("TutorialBreadcrumb"));
    tutorialBreadcrumb->setMinimumSize(590, 0);
    tutorialBreadcrumb->setMaximumWidth(608);
    breadcrumbLayoutWidget = new QWidget(tutorialBreadcrumb);
    breadcrumbLayoutWidget->setObjectName(QStringLiteral("breadcrumbLayoutWidget"));
    breadcrumbLayoutWidget->setGeometry(QRect(0, 0, 590, 40));
    breadcrumbLayout = new QHBoxLayout(breadcrumbLayoutWidget);
    breadcrumbLayout->setSpacing(15);
    breadcrumbLayout->setObjectName(QStringLiteral("breadcrumbLayout"));
    breadcrumbLayout->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin after the model button share the free width, which keeps the
    // breadcrumbs centred.
    breadcrumbLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    breadcrumbModel = new QPushButton(breadcrumbLayoutWidget);
    breadcrumbModel->setObjectName(QStringLiteral("breadcrumbModel"));
    breadcrumbModel->setFixedSize(20, 20);
    breadcrumbModel->setCheckable(true);
    breadcrumbLayout->addWidget(breadcrumbModel);
    breadcrumbLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addWidget(tutorialBreadcrumb);

    nextPB = new QPushButton(verticalLayoutWidget);
    nextPB->setObjectName(QStringLiteral("nextPB"));
    nextPB->setEnabled(true);
    nextPB->setFixedSize(40, 40);
    horizontalLayout->addWidget(nextPB);
    verticalLayout->addLayout(horizontalLayout);

    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    const QMargins defaults2 = horizontalLayout2->contentsMargins();
    horizontalLayout2->setContentsMargins(defaults2.left(), 12, defaults2.right(), defaults2.bottom());
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    closeTourPB = new QPushButton(verticalLayoutWidget);
    closeTourPB->setObjectName(QStringLiteral("closeTourPB"));
    closeTourPB->setFixedSize(80, 40);
    QFont boldFont = closeTourPB->font();
    boldFont.setWeight(QFont::Bold);
    closeTourPB->setFont(boldFont);
    horizontalLayout2->addWidget(closeTourPB);
    verticalLayout->addLayout(horizontalLayout2);

    retranslateUi(form);
}

// The arrows and the model button get no text, since the style sheet draws them.
void TutorialViewer::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("TutorialViewer", "Form"));
    previousPB->setText(QString());
    breadcrumbModel->setText(QString());
    nextPB->setText(QString());
    closeTourPB->setText(QCoreApplication::translate("TutorialViewer", "Close"));
}

// Fills the strip and the breadcrumb row in list order, then opens the window at slide 0. With an
// empty list the window still opens, with both arrows disabled.
void TutorialViewer::start()
{
    int index = 0;
    for (const TutorialSlideInfo& info : m_slideList) {
        auto* slide = new TutorialSlide(info);
        slide->setParent(m_slideStrip);
        // With slides 670 wide, index 2 lands at x = 1340, and four slides make the strip 2680
        // wide.
        slide->move(index * slide->width(), 0);
        m_slides.append(slide);
        m_slideStrip->setFixedWidth(m_slides.size() * m_slides.last()->width());

        auto* breadcrumb = new QPushButton(nullptr);
        breadcrumb->setStyleSheet(breadcrumbModel->styleSheet());
        // The model's fixed size is also its minimum size, so this yields 20 by 20.
        breadcrumb->setFixedSize(breadcrumbModel->minimumSize());
        breadcrumb->setCheckable(true);
        // Position 0 holds the left spacer, so index 0 goes to position 1 and index 3 to position
        // 4, ahead of the hidden model and the right spacer. The insertion also gives the button
        // its parent.
        breadcrumbLayout->insertWidget(index + 1, breadcrumb);
        // map() is overloaded; the form without arguments finds the mapping through the signal's
        // sender.
        connect(breadcrumb, &QPushButton::clicked, m_mapper, qOverload<>(&QSignalMapper::map));
        m_mapper->setMapping(breadcrumb, index);
        m_breadcrumbs.append(breadcrumb);
        breadcrumb->setChecked(index == 0);
        ++index;
    }
    connect(m_mapper, &QSignalMapper::mappedInt, this, &TutorialViewer::slotNavigationButtonClicked,
            Qt::UniqueConnection);

    m_current = 0;
    nextPB->setEnabled(m_slides.size() > 1);
    previousPB->setEnabled(false);
    for (int i = 0; i < m_breadcrumbs.size(); ++i)
        m_breadcrumbs[i]->setChecked(i == 0);
    // Runs before the window opens, so a movie on the first slide has already been started.
    showCurrentSlide();
    showWindow();
}

// Expects a valid slide index. With four slides, index 3 disables next because 3 + 1 equals the
// count, and index 0 disables previous; a single slide disables both.
void TutorialViewer::goToSlide(int index)
{
    previousPB->setEnabled(true);
    nextPB->setEnabled(true);
    if (index + 1 == m_breadcrumbs.size())
        nextPB->setEnabled(false);
    if (index == 0)
        previousPB->setEnabled(false);
    // Unchecking comes before checking because index may equal m_current. A click on the current
    // breadcrumb has already toggled it off, and the next step lights it again.
    if (m_current >= 0 && m_current < m_breadcrumbs.size())
        m_breadcrumbs[m_current]->setChecked(false);
    if (index >= 0 && index < m_breadcrumbs.size() && !m_breadcrumbs[index]->isChecked())
        m_breadcrumbs[index]->setChecked(true);
    m_current = index;
    showCurrentSlide();
}

void TutorialViewer::showCurrentSlide()
{
    // Covers an empty tutorial, where m_current is 0 but there is no slide.
    if (m_slides.isEmpty() || m_current < 0 || m_current >= m_slides.size())
        return;
    // Slides share one width, so the offset is a plain product: slide 3 starts at 3 * 670 = 2010.
    slideScroller->horizontalScrollBar()->setValue(m_current * m_slides.last()->width());
    m_slides[m_current]->showSlide();
}

void TutorialViewer::slotNextClicked()
{
    // On the last slide this does nothing, so the index passed on stays within the list.
    if (m_current + 1 < m_slides.size())
        goToSlide(m_current + 1);
}

void TutorialViewer::slotPreviousClicked()
{
    if (m_current > 0)
        goToSlide(m_current - 1);
}

// The index is the id that start() mapped to the clicked breadcrumb.
void TutorialViewer::slotNavigationButtonClicked(int index)
{
    goToSlide(index);
}

void TutorialViewer::slotCloseTourClicked()
{
    close();
}

} // namespace Receiver

#include "moc_TutorialViewer.cpp"
