#pragma once
// The receiver's settings pages as the editor makes them: a main window with
// the page area "pageList" of eight containers, the receiver's property
// adapter on a configuration file in a folder of its own, and the receiver's
// factory. Every report a page sends to the adapter is recorded.
#include "configurator/ISettingsPage.h"
#include "configurator/ReceiverFactory.h"
#include "configurator/ReceiverPropertyAdapter.h"

#include <QByteArray>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QxPagesTest {

class PagesMainWindow : public QWidget
{
    Q_OBJECT

public:
    PagesMainWindow()
    {
        resize(600, 450);
        auto* layout = new QVBoxLayout(this);
        pageList = new QStackedWidget(this);
        pageList->setObjectName(QStringLiteral("pageList"));
        for (int index = 0; index < ConfigApp::ReceiverFactory::kPageCount; ++index)
            pageList->addWidget(new QWidget(pageList));
        layout->addWidget(pageList);
    }

    QStackedWidget* pageList = nullptr;

Q_SIGNALS:
    void save();
    void restoreDefaultConfigFile();
};

using Report = std::pair<QString, QString>;

// The receiver's adapter with the removal of per-user settings counted
// instead of done.
class PagesAdapter : public ConfigApp::ReceiverPropertyAdapter
{
public:
    using ReceiverPropertyAdapter::ReceiverPropertyAdapter;

    int userSettingsDeletions = 0;

protected:
    void deleteUserSettings() override { ++userSettingsDeletions; }
};

class PageFixture : public ::testing::Test
{
protected:
    enum Page { General, Image, Audio, Network, KvTarvo, Usb, Hotkeys, Logging };

    // Reads the file text (lines of "key=value") and makes the pages.
    void open(const QByteArray& fileText = QByteArray("Qxreceiver.Pen.EventRate=0\n"),
              ConfigApp::ReceiverFactory::SequenceEditorMaker maker = {})
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("qxreceiverconfig")).toStdString();
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(fileText), fileText.size());
        file.close();

        adapter = std::make_unique<PagesAdapter>(path);
        QObject::connect(adapter.get(), &ConfigApp::IPropertyAdapter::error,
                         [this](const QString& message) { errors.push_back(message); });
        factory = new ConfigApp::ReceiverFactory(&window, adapter.get(), std::move(maker));
        factory->initialize();
        ASSERT_EQ(factory->pages().size(), ConfigApp::ReceiverFactory::kPageCount);
        for (ConfigApp::ISettingsPage* page : factory->pages())
            QObject::connect(
                page, &ConfigApp::ISettingsPage::propertyUpdated,
                [this](const QString& key, const QString& value) { reports.emplace_back(key, value); });
    }

    QWidget* container(Page page) const { return window.pageList->widget(page); }

    template <class T> T* editor(Page page, const char* name) const
    {
        T* widget = container(page)->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The adapter's current value of the key.
    std::string current(const std::string& key) const
    {
        const auto& values = adapter->getCurrentProperties();
        const auto found = values.find(key);
        return found == values.end() ? std::string("<none>") : found->second;
    }

    // Saves and reads the file back.
    QByteArray saveAndRead()
    {
        EXPECT_TRUE(adapter->save());
        return fileBytes();
    }

    QByteArray fileBytes() const
    {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir folder;
    std::string path;
    PagesMainWindow window;
    std::unique_ptr<PagesAdapter> adapter;
    ConfigApp::ReceiverFactory* factory = nullptr; // owned by the window
    std::vector<QString> errors;
    std::vector<Report> reports;
};

} // namespace QxPagesTest
