/*
 * Builds one row of the gesture list from a copy of its data and lays the key names out by hand.
 * The constructor makes the widgets, copies the data, resets the optional labels and then adds a
 * label per key, each placed from the measured end of the one before. m_nextX, m_fits and
 * m_toolTipText carry the state of that layout from key to key, so the keys have to be added in
 * order. The buttons only emit signals; edit also opens a separate window, whose signals pass
 * through the row to its listener.
 */
#include "gestures/ui/GestureTranslationItem.h"

#include "gestures/ui/EditingGestureWindow.h"
#include "input/KeyCodeTranslator.h"
#include "ui/KvMainWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace Receiver {
namespace {

// The # selectors match object names set in buildForm(), and the css selectors match a dynamic
// property set on single widgets. Changing a name on one side only loses the style without any
// error.
const char* const kItemStyleSheet =
    "#itemBackground{border:0px solid #E1E1E1; border-top-width:1px;}\n\n"
    "#moreTL{color:#CCC; font-size:14px;}\n"
    "#editPB{background-image:url(:buttons/gesture-edit); border-image:url();}\n"
    "#erasePB{background-image:url(:buttons/gesture-erase);  border-image:url();}\n"
    "#stickyTL{background-color:#888; color:#FFF; padding:2px; border: 0px solid #FFF;}\n"
    "#emptyTL{ font-size:14px; font-style:italic; color:#999; }\n"
    "#title{ font-size:12px; color:#585858;}\n"
    "#spliter01,#spliter02 {background-color:#EEE;}\n\n"
    "*[css=darkBackground] {background-color:#FAFAFA;}\n"
    "*[css=keystroke] {background-color:#EDEDED; color:#8A8A8A; padding:2px; border: 1px solid #B9B9B9; "
    "font-size:12px; }\n\n\n"
    "QPushButton {background-color:transparent; border:0px solid #000; background-position:top left;}\n"
    "QPushButton:pressed{background-position:bottom left;}\n"
    "QPushButton:hover{background-position:top right;}\n"
    "QPushButton:!enabled{background-position:bottom right;}";

// The key container's width while every key name fits, and once the "..."
// label takes its place at the right.
constexpr int kContainerWidth = 270;
// The 50 pixels given up make room for the "..." label beside the container.
constexpr int kNarrowContainerWidth = 220;
// A key label ending right of this no longer fits.
constexpr int kLabelRightLimit = 205;
// Further key names start left of this minus the "..." label's width.
constexpr int kNameStartLimit = 209;
constexpr int kLabelSpacing = 5;
// Added to the start of a name to decide whether another may follow, whatever the real width of
// the name.
constexpr int kNameAdvance = 35;
// The tool tip breaks its line when its length reaches a multiple of this.
constexpr int kToolTipLine = 60;
// At most this many keys, plus one, are looked at.
constexpr int kMaximumKeys = 500;

QString translated(const char* text)
{
    return QCoreApplication::translate("GestureItem", text);
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    // The object name is what ties the label to its rule in the style sheet.
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// The order of the steps matters. The form must exist before anything is shown or hidden, and the
// data must be copied before initAppearance() reads the row index and updateIcon() the icon name.
// The Sticky tag is shown after initAppearance() has hidden it, and only if there are keys, since
// a row without keys reads "Not in use" in the same place.
GestureTranslationItem::GestureTranslationItem(QListWidget* list, GestureTranslationData data,
                                               Utilities::Win32KeyboardProcess* keyboard)
    : QWidget(nullptr), m_list(list), m_keyboard(keyboard)
{
    buildForm();
    connect(m_editPB, &QPushButton::clicked, this, &GestureTranslationItem::onEditClicked);
    connect(m_erasePB, &QPushButton::clicked, this, &GestureTranslationItem::onClearClicked);
    setTranslation(data);
    initAppearance();
    updateIcon();
    m_title->setText(m_titleText);
    if (m_isSticky && !m_keyCodes.empty())
        m_stickyTL->show();
    showKeystrokes();
}

GestureTranslationItem::~GestureTranslationItem() = default;

// Null before the first edit and again once the frame has been deleted, because m_frame is a
// QPointer.
KvMainWindow* GestureTranslationItem::editingFrame() const
{
    return m_frame.data();
}

void GestureTranslationItem::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GestureItem"));
    // The controller takes this size as the size hint of the list item.
    resize(440, 60);
    setWindowTitle(translated("Form"));
    setStyleSheet(QLatin1String(kItemStyleSheet));

    // Made before the layout widget, its sibling, so that it lies beneath the row's contents.
    m_itemBackground = new QWidget(this);
    m_itemBackground->setObjectName(QStringLiteral("itemBackground"));
    m_itemBackground->setGeometry(0, 0, 440, 60);

    auto* layoutWidget = new QWidget(this);
    layoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    layoutWidget->setGeometry(0, 0, 441, 60);
    auto* row = new QHBoxLayout(layoutWidget);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 10, 0);

    auto* column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 10, 0, 10);
    m_gestureIcon = makeLabel(layoutWidget, "gestureIcon");
    m_gestureIcon->setFixedSize(120, 20);
    m_gestureIcon->setAlignment(Qt::AlignCenter);
    // A default picture, which updateIcon() overrides by appending a later declaration.
    m_gestureIcon->setStyleSheet(QStringLiteral(" background-color:transparent; "
                                                "background-image:url(:icons/3-tap); "
                                                "background-repeat:no-repeat;  background-position:center;"));
    column->addWidget(m_gestureIcon);
    m_title = makeLabel(layoutWidget, "title");
    m_title->setMinimumWidth(120);
    m_title->setMaximumSize(120, 20);
    m_title->setAlignment(Qt::AlignCenter);
    // Sample text; the constructor replaces it with the gesture's title.
    m_title->setText(translated("1 Finger Swipe right"));
    column->addWidget(m_title);
    row->addLayout(column);

    auto* splitter = makeLabel(layoutWidget, "spliter01");
    splitter->setMaximumWidth(1);
    row->addWidget(splitter);

    // Its children are placed by coordinates and not by a layout, which lets the key labels be
    // lined up one by one as they are made.
    m_keystrokeContainer = new QWidget(layoutWidget);
    m_keystrokeContainer->setObjectName(QStringLiteral("keystrokeContainer"));
    m_keystrokeContainer->setMinimumWidth(kNarrowContainerWidth);
    m_keystrokeContainer->setMaximumWidth(kNarrowContainerWidth);
    m_keystrokeContainer->setStyleSheet(QString());
    m_stickyTL = makeLabel(m_keystrokeContainer, "stickyTL");
    m_stickyTL->setGeometry(10, 20, 40, 20);
    m_stickyTL->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_stickyTL->setStyleSheet(QStringLiteral("font-size:12px;"));
    m_stickyTL->setAlignment(Qt::AlignCenter);
    m_stickyTL->setText(translated("Sticky"));
    m_emptyTL = makeLabel(m_keystrokeContainer, "emptyTL");
    m_emptyTL->setGeometry(10, 22, 90, 16);
    m_emptyTL->setText(translated("Not in use"));
    row->addWidget(m_keystrokeContainer);

    m_moreTL = makeLabel(layoutWidget, "moreTL");
    m_moreTL->setMaximumSize(30, 30);
    m_moreTL->setAlignment(Qt::AlignCenter);
    m_moreTL->setText(translated("..."));
    row->addWidget(m_moreTL);

    splitter = makeLabel(layoutWidget, "spliter02");
    splitter->setMaximumWidth(1);
    row->addWidget(splitter);

    m_editPB = new QPushButton(layoutWidget);
    m_editPB->setObjectName(QStringLiteral("editPB"));
    m_editPB->setMinimumWidth(30);
    m_editPB->setMaximumSize(30, 30);
    row->addWidget(m_editPB);

    m_erasePB = new QPushButton(layoutWidget);
    m_erasePB->setObjectName(QStringLiteral("erasePB"));
    m_erasePB->setFixedSize(30, 30);
    row->addWidget(m_erasePB);
}

void GestureTranslationItem::setTranslation(const GestureTranslationData& data)
{
    m_gestureType = QString::fromStdString(data.gestureType);
    m_numberOfFingers = data.numberOfFingers;
    m_isSticky = data.isSticky;
    m_keyCodes = data.keyCodes;
    m_actionName = QString::fromStdString(data.actionName);
    m_iconName = QString::fromStdString(data.iconName);
    m_titleText = QString::fromStdString(data.title);
    m_rowIndex = data.rowIndex;
}

void GestureTranslationItem::initAppearance()
{
    m_stickyTL->hide();
    m_moreTL->hide();
    m_emptyTL->hide();
    m_erasePB->setEnabled(true);
    m_keystrokeContainer->setFixedWidth(kContainerWidth);
    // Rows count from 0, so the first is plain and rows 1, 3, 5 and so on are shaded.
    if (m_rowIndex % 2 == 1)
        m_itemBackground->setProperty("css", QStringLiteral("darkBackground"));
}

void GestureTranslationItem::updateIcon()
{
    // The old sheet is kept and a second background-image is added; the later declaration wins, so
    // "3-press" shows :icons/3-press while the centring and no-repeat settings stay. The editing
    // window is given this same sheet and so shows the same picture.
    m_gestureIcon->setStyleSheet(
        QStringLiteral("%1 background-image:url(:icons/%2);").arg(m_gestureIcon->styleSheet(), m_iconName));
}

void GestureTranslationItem::showNotInUse()
{
    m_emptyTL->show();
    m_erasePB->setEnabled(false);
    // Undoes the narrowing made for the "..." label, since this also runs when a filled row is
    // erased.
    m_keystrokeContainer->setFixedWidth(kContainerWidth);
}

void GestureTranslationItem::showKeystrokes()
{
    if (m_keyCodes.empty() || lastLabelOverflows()) {
        showNotInUse();
        return;
    }
    int handled = 0;
    for (int code : m_keyCodes) {
        if (handled > 0) {
            QLabel* plus = addKeyLabel(QStringLiteral("+"));
            appendToToolTip(QStringLiteral("+"));
            // The "+" is hidden, not deleted, once a name has been left out or when the "+" itself
            // ends too far right. It stays in m_keyLabels and the next position is still measured
            // from it.
            if (!m_fits || lastLabelOverflows())
                plus->hide();
        }
        addKeyName(QString::fromStdString(KeyCodeTranslator::keyName(code)));
        if (++handled > kMaximumKeys)
            break;
    }
}

void GestureTranslationItem::addKeyName(const QString& name)
{
    // With the "..." label 30 wide, the limit is 209 - 29 = 180. A name at x = 144 sets m_nextX to
    // 179 and lets another follow; one at 145 sets it to 180 and does not. Since m_nextX changes
    // only when a name is placed, every name after the first one left out is left out too.
    if (m_nextX < kNameStartLimit - (m_moreTL->width() - 1)) {
        QLabel* label = addKeyLabel(name);
        // Set before the label is measured for the next position, because the matching style rule
        // adds padding and a border to its width.
        label->setProperty("css", QStringLiteral("keystroke"));
        m_nextX = label->x() + kNameAdvance;
    } else {
        m_fits = false;
        // isHidden() tells whether the label itself was hidden. isVisible() would not do, as it is
        // false for every child until the row is on screen.
        if (m_moreTL->isHidden()) {
            m_moreTL->show();
            m_keystrokeContainer->setFixedWidth(kNarrowContainerWidth);
        }
    }
    // Names that were left out are added as well, so the tool tip holds the full combination.
    appendToToolTip(name);
}

QLabel* GestureTranslationItem::addKeyLabel(const QString& text)
{
    auto* label = new QLabel(m_keystrokeContainer);
    label->setText(text);
    label->setToolTip(text);
    // The position is taken before the label joins m_keyLabels; otherwise the label would be
    // placed relative to itself.
    label->move(nextLabelPosition());
    m_keyLabels.append(label);
    return label;
}

QPoint GestureTranslationItem::nextLabelPosition() const
{
    if (m_keyLabels.isEmpty()) {
        // The first label starts at 10 + 5 = 15, or at 15 + 40 = 55 when the Sticky tag stands
        // before it.
        int x = m_stickyTL->x() + kLabelSpacing;
        if (m_isSticky)
            x += m_stickyTL->width();
        return QPoint(x, m_stickyTL->y());
    }
    const QLabel* last = m_keyLabels.last();
    // sizeHint() is used because a label that has not been shown yet does not have the width of
    // its text.
    return QPoint(last->x() + last->sizeHint().width() + kLabelSpacing, last->y());
}

bool GestureTranslationItem::lastLabelOverflows() const
{
    if (m_keyLabels.isEmpty())
        return false;
    const QLabel* last = m_keyLabels.last();
    // Ending exactly at the limit still fits: x = 190 with a width of 15 gives 205, and a width of
    // 16 overflows.
    return last->x() + last->sizeHint().width() > kLabelRightLimit;
}

void GestureTranslationItem::appendToToolTip(const QString& name)
{
    // The break goes after the piece being added. For example, at length 58 adding "A" with its
    // space gives 60, so the next piece is followed by <br>.
    if (!m_toolTipText.isEmpty() && m_toolTipText.size() % kToolTipLine == 0)
        m_toolTipText += QStringLiteral(" %1%2").arg(name, QStringLiteral("<br>"));
    else
        m_toolTipText += QStringLiteral(" %1").arg(name);
    m_moreTL->setToolTip(m_toolTipText);
}

void GestureTranslationItem::onEditClicked()
{
    // Emitted before the window opens, so that the controller has a recorder for this gesture when
    // the first key or sticky signal arrives.
    Q_EMIT editAction(m_gestureType.toStdString(), m_numberOfFingers);
    openEditingWindow();
}

void GestureTranslationItem::onClearClicked()
{
    Q_EMIT clearAction(m_gestureType.toStdString(), m_numberOfFingers, m_actionName.toStdString());
    // The controller rebuilds the list, so this row is about to go; until
    // then it shows what was stored.
    qDeleteAll(m_keyLabels);
    // The labels are already deleted, so the list is emptied to keep lastLabelOverflows() and
    // keyLabels() from meeting dead pointers.
    m_keyLabels.clear();
    m_stickyTL->hide();
    m_moreTL->hide();
    showNotInUse();
}

void GestureTranslationItem::openEditingWindow()
{
    // The frame has no parent, so it does not go away with the row when a save rebuilds the list.
    auto* frame = new KvMainWindow(nullptr);
    auto* window = new EditingGestureWindow(frame, m_gestureIcon->styleSheet(), m_titleText, m_keyboard);
    connectEditingWindow(window);
    showEditingWindow(frame, window);
}

void GestureTranslationItem::connectEditingWindow(EditingGestureWindow* window)
{
    // Signals are connected straight to signals, so arguments pass on unchanged. Qt drops these
    // connections when the row is destroyed, even if the window is still open.
    connect(window, &EditingGestureWindow::keyUpdated, this, &GestureTranslationItem::keyUpdated);
    connect(window, &EditingGestureWindow::saveClicked, this, &GestureTranslationItem::saveAction);
    connect(window, &EditingGestureWindow::cancelClicked, this, &GestureTranslationItem::cancelAction);
    connect(window, &EditingGestureWindow::clearClicked, this,
            &GestureTranslationItem::clearFromEditingWindow);
    connect(window, &EditingGestureWindow::stickyChanged, this, &GestureTranslationItem::stickyChanged);
}

void GestureTranslationItem::showEditingWindow(KvMainWindow* frame, EditingGestureWindow* window)
{
    // Only the latest frame is remembered; opening another window replaces the pointer and does
    // not close the earlier frame.
    m_frame = frame;
    frame->setTitle(translated("Set custom action"));
    frame->setMaximumContentSize(window->size());
    frame->scrollArea->setWidget(window);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int desktopWidth = screen ? screen->geometry().width() : 0;
    // Centred across the primary screen and 5 pixels from its top: a frame 600 wide on a screen
    // 1920 wide goes to x = 960 - 300 = 660. Without a screen the width counts as 0 and x becomes
    // negative.
    frame->move(desktopWidth / 2 - frame->width() / 2, 5);
    // Modal for the whole application through Qt itself: the kit's modal
    // flag shortens the content area by a band kept for modal title bars,
    // and the frame, sized to the editing window, would cut its Cancel and
    // Save buttons off.
    frame->setWindowModality(Qt::ApplicationModal);
    // Shown only after the modality is set, because Qt does not apply a change of modality to a
    // window already visible.
    frame->showWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace Receiver

#include "moc_GestureTranslationItem.cpp"
