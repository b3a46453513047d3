/*
 * Checks that a worker thread reads the same virtual desktop rectangle as the GUI thread.
 */
#include "display/QtScreenGeometry.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(QtScreenGeometry, OtherThreadsReadThroughTheGuiThread)
{
    Receiver::QtScreenGeometry screens;
    const QRect onGui = screens.virtualGeometry();
    ASSERT_NE(nullptr, QGuiApplication::primaryScreen());
    EXPECT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), onGui);
    EXPECT_EQ(QRect(), screens.screenGeometry(99));

    QRect fromWorker;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker([&] {
        fromWorker = screens.virtualGeometry();
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // done is set before quit is posted, so reading false here means the quit is still to come and
    // will end the loop.
    if (!done)
        loop.exec();
    worker.join();
    EXPECT_EQ(onGui, fromWorker);
}
