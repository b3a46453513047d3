/*
 * Checks how a directory file and a logged-on account become a list of host names. The tokenizer
 * is tested alone on single lines; the other tests mostly write a file, store its path in the
 * Directory property and then ask a directory object with a chosen account for its hosts. A file
 * that cannot be had ends in FindDirectoryException, an account without usable hosts in
 * LookupUserNameException, and the log tells the causes apart. The property is shared state, so
 * the fixture saves it before a test and restores it afterwards.
 */
#include "app/FindDirectoryException.h"
#include "app/LogCapture.h"
#include "app/LookupUserNameException.h"
#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "display/WindowsFileDirectory.h"
#include "support/FileDialogWaiter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Receiver::FileDirectory;
using Receiver::WindowsFileDirectory;

namespace {

using Hosts = std::vector<std::string>;

// A file directory whose logged-on user is the given "DOMAIN\user".
std::unique_ptr<WindowsFileDirectory> directoryFor(const std::string& account)
{
    // The account is captured by copy because the callback lives on in the directory object after
    // the caller's string may be gone.
    return std::make_unique<WindowsFileDirectory>([account](std::string& name) {
        name = account;
        return true;
    });
}

class FileDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_savedSetting = Receiver::getQStringProperty("Directory");
    }
    // Restores the setting even when the code under test has changed it, as setDirectory and a
    // file picked in the dialog do.
    void TearDown() override { Receiver::setQStringProperty("Directory", m_savedSetting); }

    // Writes the bytes as they are into a file of the temporary folder.
    QString writeFile(const std::string& bytes, const QString& name = QStringLiteral("directory.txt"))
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning QString does not allow.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The length is passed explicitly so that NUL bytes reach the file, and without the Text
        // flag line ends are not translated. The file is closed on return, so the bytes are
        // written before the path is used.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    QTemporaryDir m_folder;
    QString m_savedSetting;
};

} // namespace

TEST(FileDirectoryTokenizer, LinesGiveTheirTokens)
{
    const QChar noBreak(0xA0);
    struct Case
    {
        const char* what;
        QString line;
        QStringList tokens;
    };
    // A quote switches between plain text, split at whitespace, and quoted text, kept as one token
    // with its runs of blanks reduced to one. Empty quotes upset that switching: after alice ""
    // the rest counts as quoted, so " ws1 ws2" comes out as a single token with its leading blank.
    const std::vector<Case> cases = {
        {"plain line", "CORP alice ws1 ws2", {"CORP", "alice", "ws1", "ws2"}},
        {"whitespace runs and ends", " \t corp   Alice\t\v\f ws1 \r\n", {"corp", "Alice", "ws1"}},
        {"no-break space is whitespace", QString("CORP") + noBreak + "alice ws1", {"CORP", "alice", "ws1"}},
        {"quoted tokens keep inner blanks", "\"MY DOMAIN\" bob \"lab host\" ws7", {"MY DOMAIN", "bob", "lab host", "ws7"}},
        {"blanks inside the quotes stay, runs become one", "CORP bob \"  lab   host \"",
         {"CORP", "bob", " lab host "}},
        {"quotes around a word", "CORP \"alice\" ws1", {"CORP", "alice", "ws1"}},
        {"empty quotes shift the alternation", "CORP alice \"\" ws1 ws2", {"CORP", "alice", " ws1 ws2"}},
        {"empty quotes first make the rest one token", "\"\" CORP alice ws1", {" CORP alice ws1"}},
        {"an unclosed quote runs to the end", "CORP bob \"lab host", {"CORP", "bob", "lab host"}},
        {"comment sign first", "# CORP alice ws1", {}},
        {"comment sign after blanks", "   #CORP alice ws1", {}},
        {"comment sign later is part of a token", "CORP alice #ws1 a#b", {"CORP", "alice", "#ws1", "a#b"}},
        {"empty line", "", {}},
        {"blank line", " \t \r\n", {}},
        {"two tokens", "CORP carol", {"CORP", "carol"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tokens, FileDirectory::tokenize(c.line)) << c.what;
}

// Each case runs the whole lookup, from the bytes in the file to the hosts, including how lines
// are cut, decoded and matched with the account.
TEST_F(FileDirectoryTest, FileGivesTheHostsOfTheUsersFirstLine)
{
    struct Case
    {
        const char* what;
        std::string account; // as the system names the logged-on user
        std::string file;
        Hosts hosts; // none: the user is not found
    };
    const std::string pad999(999, 'x');
    // The sign, a blank and 997 letters are 999 bytes, so one read takes the whole comment and
    // what follows starts a new line that is no comment.
    const std::string comment999 = "# " + std::string(997, 'x');
    // Strings holding a NUL are built with their length, as a plain literal would end at it. For
    // the 999-byte reads, 999 letters before "CORP alice ws9" leave the entry whole for the next
    // read, but 998 letters let the first read take the "C" too; the rest starts with "ORP" and
    // matches no one. Upper-casing turns the sharp s into "SS", which is why that line matches
    // STRASSE.
    const std::vector<Case> cases = {
        {"first line of the user wins", "CORP\\alice", "CORP alice ws1 ws2\nCORP alice ws3\n", {"ws1", "ws2"}},
        {"names compared upper-cased, hosts keep their case", "corp\\ALICE",
         "CORP alice2 Ws0\nOTHER alice Ws1\ncorp Alice Ws2\nCORP alice Ws3\n", {"Ws2"}},
        {"the unix domain matches any domain column", "UNIX-DOMAIN\\alice", "OTHER alice2 ws0\nOTHER alice ws1\n",
         {"ws1"}},
        {"a line without hosts is skipped", "CORP\\alice", "CORP alice\nCORP alice ws2\n", {"ws2"}},
        {"the user's only line has no hosts", "CORP\\alice", "CORP alice\n", {}},
        {"a commented entry does not count", "CORP\\alice", "# CORP alice ws1\n  #CORP alice ws2\n", {}},
        {"no line of the user", "CORP\\alice", "CORP bob ws1\nOTHER alice ws2\n", {}},
        {"empty file", "CORP\\alice", "", {}},
        {"quoted host names", "CORP\\alice", "\"CORP\" alice \"lab host\" ws7\n", {"lab host", "ws7"}},
        {"carriage returns and a last line without its end", "CORP\\alice", "CORP bob x\r\nCORP alice ws1\r", {"ws1"}},
        {"text ends at a NUL byte", "CORP\\alice", std::string("CORP alice ws1\0 ws2\n", 20), {"ws1"}},
        {"a NUL byte first empties the line", "CORP\\alice", std::string("\0CORP alice ws1\nCORP alice ws2\n", 31),
         {"ws2"}},
        {"Latin-1 bytes, hosts as UTF-8", "CORP\\\xc3\xa9lodie", "CORP \xe9lodie h\xf4te\n", {"h\xc3\xb4te"}},
        {"Unicode upper-casing", "CORP\\STRASSE", "corp stra\xdf" "e ws1\n", {"ws1"}},
        {"a 999-byte read ends a line; the tail is a line", "CORP\\alice", pad999 + "CORP alice ws9\n", {"ws9"}},
        {"the tail of a long comment is a line", "CORP\\alice", comment999 + "CORP alice ws9\n", {"ws9"}},
        {"the 1000th byte starts the next line", "CORP\\alice", std::string(998, 'x') + "CORP alice ws9\n", {}},
        {"a line of over 2000 bytes is read in 999-byte parts", "CORP\\alice",
         comment999 + pad999 + "CORP alice ws9" + std::string(2, ' ') + "\n", {"ws9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Receiver::setQStringProperty("Directory", writeFile(c.file));
        auto directory = directoryFor(c.account);
        // A line that names the user but no hosts ends in the same exception as a missing user, so
        // an empty list stands for both.
        if (c.hosts.empty()) {
            EXPECT_THROW(directory->getHostNames(), KvrEs::LookupUserNameException);
        } else {
            // Declared outside the macro so that it can be compared afterwards; if the lookup
            // throws, it stays empty and the next cases still run.
            Hosts hosts;
            EXPECT_NO_THROW(hosts = directory->getHostNames());
            EXPECT_EQ(c.hosts, hosts);
        }
    }
}

TEST_F(FileDirectoryTest, FoundHostsAndMissingUserAreLogged)
{
    Receiver::setQStringProperty("Directory", writeFile("CORP alice ws1 \"lab host\"\n"));
    {
        QxAppTest::LogCapture log;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Hosts{"ws1", "lab host"}), directoryFor("CORP\\alice")->getHostNames());
        EXPECT_TRUE(log.contains("DEBUG - FileDirectory::getHostNames - Found 2 senders:"));
        EXPECT_TRUE(log.contains("DEBUG -     ws1"));
        EXPECT_TRUE(log.contains("DEBUG -     lab host"));
    }
    {
        QxAppTest::LogCapture log;
        // A try block instead of EXPECT_THROW gives access to the exception's text; ADD_FAILURE is
        // reached only if nothing was thrown.
        try {
            directoryFor("CORP\\bob")->getHostNames();
            ADD_FAILURE() << "bob is not in the file";
        } catch (const KvrEs::LookupUserNameException& e) {
            EXPECT_STREQ("User not found in directory!", e.what());
        }
        // The warning shows the account upper-cased, the form in which names are compared,
        // although it was given as CORP\bob.
        EXPECT_TRUE(log.contains("WARN  - Unable to find CORP\\BOB or machines in directory!"));
    }
}

TEST_F(FileDirectoryTest, UndeterminedUserIsNotLookedUp)
{
    // The file has a valid entry, so the exception can only come from the callback returning
    // false. Its type is the same as for an unknown user, and the warning is what tells the two
    // apart.
    Receiver::setQStringProperty("Directory", writeFile("CORP alice ws1\n"));
    QxAppTest::LogCapture log;
    WindowsFileDirectory directory([](std::string&) { return false; });
    EXPECT_THROW(directory.getHostNames(), KvrEs::LookupUserNameException);
    EXPECT_TRUE(log.contains("WARN  - Could not determine the user and domain name of the logged in user!"));
}

TEST_F(FileDirectoryTest, UnreadableFileIsNotFound)
{
    // A folder exists but cannot be read as a file: no dialog, and not found.
    Receiver::setQStringProperty("Directory", m_folder.path());
    QxAppTest::LogCapture log;
    // The waiter is there to show that no dialog came up: asking for a file is for a path that
    // does not exist, not for one that cannot be read.
    QxTest::FileDialogWaiter handler([](QFileDialog& dialog) { dialog.reject(); });
    try {
        directoryFor("CORP\\alice")->getHostNames();
        ADD_FAILURE() << "a folder is no directory file";
    } catch (const KvrEs::FindDirectoryException& e) {
        EXPECT_STREQ("Directory not found or can't access!", e.what());
    }
    EXPECT_FALSE(handler.seen());
    EXPECT_TRUE(log.contains("WARN  - Could not open the Directory File!"));
}

TEST_F(FileDirectoryTest, MissingFileAsksForOneFirst)
{
    const QString picked = writeFile("CORP alice ws1\n", QStringLiteral("picked.txt"));
    // An empty setting and a path to a file that does not exist must both lead to the dialog.
    for (const QString& setting : {QString(), m_folder.filePath(QStringLiteral("missing.txt"))}) {
        SCOPED_TRACE(setting.toStdString());
        {
            // Set anew in each round, because the pick at the end of the round before has stored
            // the picked file.
            Receiver::setQStringProperty("Directory", setting);
            QxTest::FileDialogWaiter cancel([](QFileDialog& dialog) { dialog.reject(); });
            EXPECT_THROW(directoryFor("CORP\\alice")->getHostNames(), KvrEs::FindDirectoryException);
            EXPECT_TRUE(cancel.seen());
            EXPECT_EQ(QStringLiteral("Select the Qxview Directory File"), cancel.title());
            EXPECT_FALSE(cancel.native());
            EXPECT_FALSE(cancel.hadParent());
            EXPECT_EQ(QStringList{QStringLiteral("*.txt")}, cancel.filters());
            // The block below relies on this too: it does not set the property again, so its
            // dialog appears only because the bad setting is still there.
            EXPECT_EQ(setting, Receiver::getQStringProperty("Directory")) << "cancelling keeps the setting";
        }
        {
            QxTest::FileDialogWaiter pick([&](QFileDialog& dialog) {
                dialog.selectFile(picked);
                static_cast<QDialog&>(dialog).accept(); // public there, protected in QFileDialog
            });
            // One call does it all: it shows the dialog, takes the picked file, reads it and
            // returns the hosts, with no second attempt by the caller.
            EXPECT_EQ(Hosts{"ws1"}, directoryFor("CORP\\alice")->getHostNames());
            EXPECT_TRUE(pick.seen());
            EXPECT_EQ(picked, Receiver::getQStringProperty("Directory"));
        }
    }
}

TEST_F(FileDirectoryTest, SetDirectoryKeepsTheFirstLocation)
{
    auto directory = directoryFor("CORP\\alice");
    QxTest::FileDialogWaiter handler([](QFileDialog& dialog) { dialog.reject(); });
    // Neither file is there, yet the first path is stored as given, both in the object and in the
    // property; the second is dropped.
    directory->setDirectory({QStringLiteral("/nowhere/first.txt"), QStringLiteral("second.txt")});
    EXPECT_EQ(QStringLiteral("/nowhere/first.txt"), directory->getDirectory());
    EXPECT_EQ(QStringLiteral("/nowhere/first.txt"), Receiver::getQStringProperty("Directory"));
    // Invalidating must not lose the location, so the same path is expected again.
    directory->invalidateProxy();
    EXPECT_EQ(QStringLiteral("/nowhere/first.txt"), directory->getDirectory());
    EXPECT_FALSE(handler.seen()) << "a given location needs no dialog";
}
