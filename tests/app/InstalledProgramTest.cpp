// The program as `cmake --install` lays it out: a copy installed under a
// fresh prefix starts on its own (no library of the build tree to lean on)
// and has beside it what it reads from its folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstalledProgramTest, AnInstalledCopyStartsWithItsFilesBesideIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString prefix = QDir(home.path()).filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QX_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(QX_BUILD_FOLDER), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(300000));
    const std::string installed = install.readAll().toStdString();
    ASSERT_EQ(install.exitStatus(), QProcess::NormalExit) << installed;
    ASSERT_EQ(install.exitCode(), 0) << installed;

    const QDir bin(QDir(prefix).filePath(QStringLiteral(QX_INSTALL_BINDIR)));
    for (const char* file : {"qxreceiver", "qxconfigurator", "libkeloSocket.so", "libIceKelo.so.37", "libqxcom.so",
                             "libqxwinsys.so", "libkvrclipboard.so", "LICENSE.txt", "DefaultGestureToActionConfig.xml",
                             "doc/html/en_ww/index.html", "resources/icon16x16.png", "resources/receiverSplash.png",
                             "resources/connectionWarning.png"})
        EXPECT_TRUE(QFile::exists(bin.filePath(QString::fromLatin1(file)))) << file << " not installed\n" << installed;

    // Every library of both programs is found from where they are installed.
    for (const char* program : {"qxreceiver", "qxconfigurator"}) {
        QProcess ldd;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        ldd.setProcessEnvironment(environment);
        ldd.setProcessChannelMode(QProcess::MergedChannels);
        ldd.start(QStringLiteral("ldd"), {bin.filePath(QString::fromLatin1(program))});
        ASSERT_TRUE(ldd.waitForFinished(60000)) << program;
        const std::string libraries = ldd.readAll().toStdString();
        EXPECT_EQ(ldd.exitCode(), 0) << program << ": " << libraries;
        EXPECT_EQ(libraries.find("not found"), std::string::npos) << program << ": " << libraries;
        EXPECT_EQ(libraries.find(QX_BUILD_FOLDER), std::string::npos) << program << ": " << libraries;
    }

    // The version option ends the program at once; a library it cannot find
    // ends it before that, with the loader's exit code 127.
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(home.path());
    run.start(bin.filePath(QStringLiteral("qxreceiver")), {QStringLiteral("-v")});
    ASSERT_TRUE(run.waitForStarted(60000));
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string output = (run.readAllStandardOutput() + run.readAllStandardError()).toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("Build Date: "), std::string::npos) << output;
}

} // namespace
