// The program's directory of Senders: with "-directory" the start-up reads
// the directory file for the logged-on user, and the main window's host field
// shows the file and its Change... button picks another.
#include "program/ProgramDirectory.h"
#include "app/EsPropertiesArchive.h"
#include "app/PropertiesArchiveFactory.h"
#include "app/PropertiesArchiveFactoryException.h"
#include "core/QProperty.h"
#include "ui/directory/EsDirectory.h"
#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "app/StartupOptions.h"
#include "director/IControlPanel.h"
#include "program/ProgramDirectorUi.h"
#include "program/ProgramMainWindow.h"
#include "support/FileDialogWaiter.h"
#include "ui/mainwindow/TzMainUI.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>

namespace {

// The program's main window with its control panel, whose connection page
// shows the directory.
class ConnectionPage
{
public:
    // The initialisers depend on m_ui and m_mainWindow being declared before m_panel: the window
    // comes from the director UI, and the panel is created with a pointer to that window.
    ConnectionPage()
        : m_mainWindow(m_ui.createMainWindow()), m_panel(m_ui.createControlPanel(nullptr, m_mainWindow.get()))
    {
    }
    // Returns null when the panel's widget is gone or is not a TzMainUI, so the tests assert it
    // before use. The page stays valid only as long as this object.
    Receiver::TzMainUI* page() const { return qobject_cast<Receiver::TzMainUI*>(m_panel->widget()); }

private:
    // Members are destroyed in reverse order: first the panel, then the window, and last the UI
    // that created both.
    Receiver::ProgramDirectorUi m_ui{nullptr};
    std::unique_ptr<Receiver::IMainWindow> m_mainWindow;
    std::unique_ptr<Receiver::IControlPanel> m_panel;
};

// The start-up options are a process-wide singleton. They are reset before each test body and
// again after it, so a flag set by one test does not reach the next.
class ProgramDirectoryTest : public ::testing::Test
{
protected:
    ProgramDirectoryTest() { Receiver::StartupOptions::instance().reset(); }
    ~ProgramDirectoryTest() override { Receiver::StartupOptions::instance().reset(); }

    // Creates or truncates the file in the temporary folder. The QFile closes when it goes out of
    // scope, so the bytes are written out before a caller uses the returned path. A failed open is
    // reported but does not stop the test.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QTemporaryDir m_folder;
};

// With "-esdir" the directory is the enterprise client, which then also
// serves the settings archive; the start-up's directory ends both.
TEST_F(ProgramDirectoryTest, EnterpriseClientServesTheSettingsUntilTheDirectoryEnds)
{
    using Archive = Receiver::PropertiesArchiveFactory<Utilities::QProperty>;
    // The flag has to be set before create(), which chooses the kind of directory from the
    // options.
    Receiver::StartupOptions::instance().useEnterpriseDirectory = true;
    std::shared_ptr<Receiver::ProgramDirectory> directory = Receiver::ProgramDirectory::create();
    ASSERT_NE(nullptr, directory);
    // A QPointer does not own the client and turns null when the client is destroyed, which lets
    // the test observe the end of its life.
    QPointer<Receiver::EsDirectory> client = Receiver::EsDirectory::instance();
    EXPECT_TRUE(directory->getDirectory().isEmpty()) << "no server before a session";
    std::unique_ptr<Utilities::PropertiesArchive<Utilities::QProperty>> archive(
        Archive::create("Qxview Receiver", true));
    EXPECT_NE(nullptr, dynamic_cast<Receiver::EsPropertiesArchive<Utilities::QProperty>*>(archive.get()));
    // The archive is released while the directory and its client still exist.
    archive.reset();

    directory.reset();
    EXPECT_TRUE(client.isNull()) << "the client ended with the directory";
    // The same arguments succeeded above, so the exception can only come from the directory having
    // ended.
    EXPECT_THROW(Archive::create("Qxview Receiver", true), Receiver::PropertiesArchiveFactoryException)
        << "no settings source after the end";
}

TEST_F(ProgramDirectoryTest, StartUpReadsTheLoggedOnUsersSenders)
{
    // The senders file must name the account the test runs under, so the name is looked up instead
    // of fixed.
    const passwd* account = getpwuid(geteuid());
    if (!account)
        GTEST_SKIP() << "the effective user has no account entry";
    const QByteArray user(account->pw_name);
    // The first line belongs to another user and must be left out. The second matches, and its
    // address and quoted name come back as two separate entries, the name without its quotes.
    const QString path = writeFile(QStringLiteral("senders.txt"), "ANY someone-else 10.0.0.1\nANY " + user +
                                                                      " 127.0.0.1:42970 \"lab host\"\n");
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    std::shared_ptr<Receiver::ProgramDirectory> directory = Receiver::ProgramDirectory::create();
    ASSERT_NE(nullptr, directory);
    directory->setDirectory({path});
    EXPECT_EQ(path, directory->getDirectory());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1:42970", "lab host"}), directory->getHostNames());
}

TEST_F(ProgramDirectoryTest, MainWindowShowsTheFileAndPicksAnother)
{
    const QString picked = writeFile(QStringLiteral("picked.txt"), "CORP alice ws1\n");
    // The property is stored before the page is built, because the host field is expected to show
    // it from the start.
    Receiver::setQStringProperty("Directory", QStringLiteral("first.txt"));
    Receiver::StartupOptions::instance().useDirectoryFile = true;

    ConnectionPage connection;
    Receiver::TzMainUI* page = connection.page();
    ASSERT_NE(nullptr, page);
    EXPECT_FALSE(page->inputComboBox->isEditable());
    EXPECT_EQ(QStringLiteral("first.txt"), page->inputComboBox->currentText());

    {
        // The waiter is set up before the click because its callback answers the dialog that the
        // click opens. Checking seen() matters: without a dialog the text would also stay
        // unchanged.
        QxTest::FileDialogWaiter cancel([](QFileDialog& dialog) { dialog.reject(); });
        page->changePB->click();
        EXPECT_TRUE(cancel.seen());
        EXPECT_EQ(QStringLiteral("first.txt"), page->inputComboBox->currentText());
    }
    {
        QxTest::FileDialogWaiter pick([&](QFileDialog& dialog) {
            dialog.selectFile(picked);
            static_cast<QDialog&>(dialog).accept(); // public there, protected in QFileDialog
        });
        page->changePB->click();
        EXPECT_TRUE(pick.seen());
    }
    EXPECT_EQ(picked, page->inputComboBox->currentText());
    EXPECT_EQ(picked, Receiver::getQStringProperty("Directory"));
    // The picked file replaces the earlier entry; had it been added, the count would be 2.
    EXPECT_EQ(1, page->inputComboBox->count());
}

// With "-esdir" the host field shows the server of the client's session (none
// yet here), and the window leaves the client to the start-up.
TEST_F(ProgramDirectoryTest, MainWindowShowsTheEnterpriseServerAndLeavesTheClient)
{
    Receiver::StartupOptions::instance().useEnterpriseDirectory = true;
    std::shared_ptr<Receiver::ProgramDirectory> directory = Receiver::ProgramDirectory::create();
    ASSERT_NE(nullptr, directory);
    QPointer<Receiver::EsDirectory> client = Receiver::EsDirectory::instance();
    {
        ConnectionPage connection;
        Receiver::TzMainUI* page = connection.page();
        ASSERT_NE(nullptr, page);
        EXPECT_FALSE(page->inputComboBox->isEditable());
        // With no session the server text is empty, and an empty combo box also gives an empty
        // currentText(). The count tells a blank entry from no entry at all.
        ASSERT_EQ(1, page->inputComboBox->count());
        EXPECT_EQ(client->getDirectory(), page->inputComboBox->currentText());
    }
    // The inner scope has destroyed the page, panel and window by now, while the directory still
    // holds the client.
    EXPECT_FALSE(client.isNull()) << "the window does not end the client";
    directory.reset();
    EXPECT_TRUE(client.isNull());
}

} // namespace
