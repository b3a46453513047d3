/*
 * Checks how the message box looks, how it closes and how it treats text from elsewhere. A box
 * lives on the heap and is watched through a QPointer, which turns null once the box is deleted. A
 * box that was run is expected to be gone when exec returns, so a test reads what it needs before
 * or during the run. Steps are queued with whenRunning before exec blocks, and one of them closes
 * the box so that exec can return. Tests that don't run a box delete it themselves.
 */
#include "ui/ErrorHandler.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"
#include "ui/KvWindowStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs once the next nested loop is running.
void whenRunning(std::function<void()> step)
{
    // A zero timer fires when control is back in an event loop, so the step has to be queued
    // before the exec that it acts on. The steps capture locals by reference, which holds because
    // the caller is still blocked in exec when they run.
    QTimer::singleShot(0, qApp, std::move(step));
}

TEST(KvMessageBoxLook, TheKindPicksCaptionAndIconAndTheTitleNeverShows)
{
    struct Case
    {
        int kind;
        const char* caption;
        const char* iconStyle;
    };
    // Only 2 and 3 have a look of their own. Values on both sides of the range, such as -1 and 4,
    // fall back to the information look.
    const Case cases[] = {
        {0, InformationCaption, InformationIconStyle}, {1, InformationCaption, InformationIconStyle},
        {4, InformationCaption, InformationIconStyle}, {-1, InformationCaption, InformationIconStyle},
        {2, WarningCaption, WarningIconStyle},         {3, CriticalCaption, CriticalIconStyle},
    };
    for (const Case& c : cases) {
        QPointer<KvMessageBox> box =
            new KvMessageBox(nullptr, QStringLiteral("Given title"), QStringLiteral("text"), c.kind);
        EXPECT_EQ(box->body()->modalTitle->text(), QString::fromLatin1(c.caption)) << c.kind;
        EXPECT_EQ(box->body()->modalIcon->styleSheet(), QString::fromLatin1(c.iconStyle)) << c.kind;
        // The search goes through all levels of children, so the labels inside the body are
        // covered as well as those of the box itself.
        for (const QLabel* label : box->findChildren<QLabel*>())
            EXPECT_NE(label->text(), QStringLiteral("Given title")) << c.kind;
        EXPECT_NE(box->windowTitle(), QStringLiteral("Given title"));
        // This box was never run or closed, so the test has to free it before the next case.
        delete box.data();
    }
}

TEST(KvMessageBoxLook, OnlyOkShowsWithTheFocusAsTheDefaultButton)
{
    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("text"), 1);
    KvMessageBoxBody* body = box->body();
    // Shows that the step really ran. If exec returned early, the expectations inside the step
    // would be skipped without a failure.
    bool checked = false;
    whenRunning([&] {
        EXPECT_TRUE(body->okPB->isVisible());
        EXPECT_FALSE(body->cancelPB->isVisible());
        EXPECT_FALSE(body->ipCB->isVisible());
        EXPECT_TRUE(body->okPB->isDefault());
        EXPECT_EQ(box->focusWidget(), body->okPB);
        EXPECT_TRUE(box->isModalWindow());
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        checked = true;
        // Ends the nested loop; without a click the exec below would not return.
        body->okPB->click();
    });
    box->exec();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(box.isNull());
}

TEST(KvMessageBoxLook, ALongMessageGrowsTheContentTo700By700AndThenScrolls)
{
    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("short"), 1);
    // Shown without exec, so the test keeps control and can compare the sizes before and after the
    // text changes.
    box->show();
    QCoreApplication::processEvents();
    const QSize small = box->size();
    QString text;
    // Gives close to 16,000 characters without a line break, so the height comes from word
    // wrapping alone.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("A line of the long message, number %1, ").arg(i);
    box->setMessage(text);
    // A new size travels through posted layout events, and handling one can post another, so a
    // single pass may not be enough.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(box->height(), small.height());
    // The limit of 700 applies to the width of the whole box, but to the height of the body alone.
    EXPECT_EQ(box->width(), 700);
    EXPECT_EQ(box->body()->height(), 700);
    // A maximum above 0 means that part of the text lies outside the view and can be scrolled to.
    EXPECT_GT(box->body()->message->verticalScrollBar()->maximum(), 0);
    delete box.data();
}

// The boxes of error codes as the error handler makes them, shown: the
// message shows whole, without a scroll bar, above the separator, with OK
// below it and no more than the layout's margin under OK.
TEST(KvMessageBoxLook, AnErrorMessageShowsWholeAboveTheSeparatorWithoutAScrollBar)
{
    for (const int code : {2, 25, 26, 6, 21}) {
        SCOPED_TRACE(code);
        QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QStringLiteral("Program"), QString(), 1);
        // Sets a lower bound for the width only; the upper bound of 700 is checked at the end.
        box->setMinimumWidth(300);
        box->setType(Receiver::ErrorHandler::kindForCode(code));
        box->setMessage(Receiver::ErrorHandler::messageForCode(code));
        box->show();
        // Starts as the invalid size -1 x -1, which no shown box has, so the loop below runs at
        // least once.
        QSize settled;
        // Waits until a round of five event passes leaves the size unchanged, and gives up after
        // 20 rounds so that a layout that never comes to rest can't hang the test.
        for (int i = 0; i < 20 && settled != box->size(); ++i) {
            settled = box->size();
            for (int j = 0; j < 5; ++j)
                QCoreApplication::processEvents();
        }
        KvMessageBoxBody* body = box->body();
        KvMessageBrowser* message = body->message;
        // Gives a widget's rectangle in the coordinates of the box. The widgets may have different
        // parents, so their own positions could not be compared directly.
        const auto inBox = [&](const QWidget* widget) {
            return QRect(widget->mapTo(box.data(), QPoint(0, 0)), widget->size());
        };
        // The height of the laid out text, which must fit into the viewport for the message to
        // show whole.
        const double text = message->document()->size().height();
        EXPECT_FALSE(message->verticalScrollBar()->isVisible());
        EXPECT_EQ(message->verticalScrollBar()->maximum(), 0);
        EXPECT_LE(text, message->viewport()->height());
        EXPECT_TRUE(QRect(QPoint(0, 0), box->size()).contains(inBox(message)));
        const QRect separator = inBox(body->line);
        // QRect::bottom is the last row inside the rectangle (top + height - 1), so a strictly
        // greater top means that the two share no row of pixels.
        EXPECT_GT(separator.top(), inBox(message).bottom()) << "the separator runs through the message";
        const QRect ok = inBox(body->okPB);
        EXPECT_GT(ok.top(), separator.bottom());
        // For a box 200 high the last row is 199, so OK may end there but not below.
        EXPECT_LE(ok.bottom(), box->height() - 1);
        EXPECT_LE(inBox(body).bottom() - ok.bottom(), 10) << "room left empty under OK";
        EXPECT_LE(box->width(), 700);
        delete box.data();
    }
}

TEST(KvMessageBoxAnswers, ButtonsEmitTheirSignalsAroundTheCloseAndTheTitleBarCloseEmitsNone)
{
    enum class Press { Ok, Cancel, TitleBarClose };
    struct Case
    {
        Press press;
        std::vector<std::string> expected;
    };
    // The answer signal comes before the box closes and the post-close signal after it. Closing
    // from the title bar is no answer, so only the close itself is seen.
    const Case cases[] = {
        {Press::Ok, {"accept", "closed", "postClose"}},
        {Press::Cancel, {"reject", "closed", "postClose"}},
        {Press::TitleBarClose, {"closed"}},
    };
    for (const Case& c : cases) {
        QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("question"), 1);
        // Cancel is hidden unless asked for, and the step below expects to see it.
        box->setCancelButtonVisible(true);
        // Collects the signals in the order they arrive. The comparison after exec thus also fails
        // on a wrong order, a repeated signal or an extra one.
        std::vector<std::string> seen;
        QObject::connect(box, &KvMessageBox::signalAccept, [&seen] { seen.push_back("accept"); });
        QObject::connect(box, &KvMessageBox::signalReject, [&seen] { seen.push_back("reject"); });
        QObject::connect(box, &KvMessageBox::signalPostClose, [&seen] { seen.push_back("postClose"); });
        // The overload that carries the close event is picked by its signature.
        QObject::connect(box, qOverload<QCloseEvent*>(&KvMessageBox::closed),
                         [&seen](QCloseEvent*) { seen.push_back("closed"); });
        // Both pointers are fetched while the box exists and are used only inside the step, before
        // the box goes.
        KvMessageBoxBody* body = box->body();
        QPushButton* closeButton = box->closePB;
        whenRunning([&] {
            EXPECT_TRUE(body->cancelPB->isVisible());
            if (c.press == Press::Ok)
                body->okPB->click();
            else if (c.press == Press::Cancel)
                body->cancelPB->click();
            else
                closeButton->click();
        });
        box->exec();
        EXPECT_TRUE(box.isNull());
        EXPECT_EQ(seen, c.expected) << static_cast<int>(c.press);
    }
}

TEST(KvMessageBoxAnswers, ExecReturnsAfterTheBoxIsGoneAndANestedBoxEndsFirst)
{
    std::vector<std::string> order;
    QPointer<KvMessageBox> outer = new KvMessageBox(nullptr, QString(), QStringLiteral("outer"), 1);
    QPointer<KvMessageBox> inner;
    // The steps nest as the loops do: this one runs in the outer loop, and the one it queues runs
    // in the inner loop, since inner->exec blocks right after queuing it.
    whenRunning([&] {
        inner = new KvMessageBox(nullptr, QString(), QStringLiteral("inner"), 2);
        whenRunning([&] {
            // The outer box goes while the inner loop runs: its exec waits
            // for the inner one to end.
            outer->close();
            // Another turn of the inner loop gives the closed outer box time to be deleted before
            // its pointer is read.
            whenRunning([&] {
                order.push_back(outer.isNull() ? "outer gone" : "outer still there");
                inner->body()->okPB->click();
            });
        });
        inner->exec();
        order.push_back(inner.isNull() ? "inner returned after its box went" : "inner returned early");
    });
    outer->exec();
    order.push_back(outer.isNull() ? "outer returned after its box went" : "outer returned early");
    // The outer box goes first, yet its exec returns last, because the inner exec sits above it on
    // the call stack.
    const std::vector<std::string> expected = {"outer gone", "inner returned after its box went",
                                               "outer returned after its box went"};
    EXPECT_EQ(order, expected);
}

// Closes the watched window as it is shown.
class CloseOnShow : public QObject
{
public:
    // A filter sees the event before the widget does, so the close happens before the widget has
    // handled its own show event. Returning false still passes the event on. The cast relies on
    // the filter being installed on widgets only.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            static_cast<QWidget*>(watched)->close();
        return false;
    }
};

TEST(KvMessageBoxAnswers, ABoxClosedAsItIsShownDoesNotBlockItsCaller)
{
    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("text"), 1);
    CloseOnShow closer;
    box->installEventFilter(&closer);
    // As in the program, exec runs from a slot of a running loop.
    QEventLoop outer;
    bool rescued = false;
    QTimer rescue; // only ends a blocked exec, so that a failure ends the test
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&rescued] {
        rescued = true;
        // Delivers the pending deferred deletions of all objects, which releases an exec that is
        // still waiting for its box to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    QTimer::singleShot(0, &outer, [&] {
        // Started before exec, because nothing after exec runs while it blocks.
        rescue.start(10000);
        box->exec();
        outer.quit();
    });
    outer.exec();
    // The outer loop may have ended with the deletion of the box still pending, so it is delivered
    // here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(rescued);
    EXPECT_TRUE(box.isNull());
}

TEST(KvMessageBoxAnswers, TheCheckBoxShowsOnlyWithText)
{
    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("text"), 1);
    box->setCheckBoxText(QString());
    // The box is never shown, so isVisible would be false in either case; isHidden tells whether
    // the check box itself was hidden.
    EXPECT_TRUE(box->body()->ipCB->isHidden());
    box->setCheckBoxText(QStringLiteral("Do not ask again"));
    EXPECT_FALSE(box->body()->ipCB->isHidden());
    box->setCheckBoxChecked(true);
    EXPECT_TRUE(box->isCheckBoxChecked());
    delete box.data();
}

// Text that came from another computer shows as it is: no links to follow,
// no local pictures read.
TEST(KvMessageBoxRemoteText, MarkupShowsLiterallyAndTheBrowserLoadsNoLocalFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("secret.png"));
    // A real, readable picture: an empty result further down then means that the load was refused,
    // not that there was nothing to load.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QUrl pictureUrl = QUrl::fromLocalFile(picture);

    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QString(), 1);
    KvMessageBrowser* browser = box->body()->message;
    EXPECT_FALSE(browser->openLinks());
    EXPECT_FALSE(browser->openExternalLinks());

    const QString markup =
        QStringLiteral("<a href=\"http://127.0.0.1/\">click</a> <img src=\"%1\"> & <b>x</b>\nend")
            .arg(pictureUrl.toString());
    box->setPlainMessage(markup);
    // Had the text been parsed as HTML, the tags would be missing here and the line break would
    // have become a space.
    EXPECT_EQ(browser->toPlainText(), markup);

    // Even rich text chosen by the receiver reads no local pictures.
    box->setMessage(QStringLiteral("<img src=\"%1\">").arg(pictureUrl.toString()));
    // Asks both the document and the browser itself. A resource may come as an image or as raw
    // bytes, so each answer is checked for both.
    for (const QVariant& loaded : {browser->document()->resource(QTextDocument::ImageResource, pictureUrl),
                                   browser->loadResource(QTextDocument::ImageResource, pictureUrl)}) {
        EXPECT_TRUE(loaded.value<QImage>().isNull());
        EXPECT_TRUE(loaded.toByteArray().isEmpty());
    }
    delete box.data();
}

TEST(KvMessageBoxAnswers, ExecCenteredPlacesTheBoxInTheMiddleOfTheScreen)
{
    QPointer<KvMessageBox> box = new KvMessageBox(nullptr, QString(), QStringLiteral("text"), 1);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QPoint placed;
    // The position is read inside the loop, since the box is gone when execCentered returns.
    whenRunning([&] {
        placed = box->pos();
        box->body()->okPB->click();
    });
    // Taken before the run for the same reason; the expected position is worked out from it.
    const QSize size = box->size();
    box->execCentered();
    const QRect available = screen->availableGeometry();
    // Each half is rounded down by itself: a width of 1920 and a box 301 wide give 960 - 150 =
    // 810, while halving the difference would give 809.
    EXPECT_EQ(placed,
              QPoint(available.width() / 2 - size.width() / 2, available.height() / 2 - size.height() / 2));
}

} // namespace
