/*
 * Builds two separate certificate chains by running the openssl command in a temporary folder. The
 * constructor writes one shared configuration file, then makes an authority and a server
 * certificate twice, the second time with "other" before the file names. The path methods only
 * join names to the folder and do not look at the disk, so valid() has to be checked before the
 * files are used.
 */
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace QxTest {

namespace {

// Extensions of the two kinds of certificate; the subject comes with -subj.
const char* const certificateConfig = "[req]\n"
                                      "distinguished_name = subject\n"
                                      "prompt = no\n"
                                      "[subject]\n"
                                      "CN = unused\n"
                                      "[authority]\n"
                                      "basicConstraints = critical,CA:TRUE\n"
                                      "keyUsage = critical,keyCertSign,cRLSign\n"
                                      "subjectKeyIdentifier = hash\n"
                                      "[server]\n"
                                      "basicConstraints = CA:FALSE\n"
                                      "keyUsage = critical,digitalSignature,keyEncipherment\n"
                                      "extendedKeyUsage = serverAuth\n"
                                      "subjectAltName = IP:127.0.0.1\n"
                                      "subjectKeyIdentifier = hash\n"
                                      "authorityKeyIdentifier = keyid\n";

// Runs openssl in the folder; false with the reason when it fails.
bool runOpenssl(const QString& folder, const QStringList& arguments, std::string& error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // openssl explains its failures on stderr; merged into stdout, that text is what readAll()
    // returns for the error message below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(30000)) {
        error = "openssl did not start: " + process.errorString().toStdString();
        return false;
    }
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished(5000);
        error = "openssl " + arguments.join(' ').toStdString() + " did not finish";
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = "openssl " + arguments.join(' ').toStdString() +
                " failed: " + QString::fromLocal8Bit(process.readAll()).toStdString();
        return false;
    }
    return true;
}

// An authority "<prefix>cacert.pem" / "<prefix>cakey.pem" and the server
// certificate it signs, "<prefix>servercert.pem" / "<prefix>serverkey.pem".
bool makeAuthorityAndServer(const QString& folder, const QString& prefix, const QString& authorityName,
                            std::string& error)
{
    // The bare name is enough because runOpenssl works inside the folder. The three commands
    // depend on their order: the last one signs the request from the second with the authority key
    // from the first. The first failure stops the chain and leaves its reason in error. -nodes
    // keeps the keys unencrypted, so no command asks for a passphrase. The address in
    // subjectAltName comes from the "server" section through -extfile, as the request itself does
    // not carry it.
    const QString config = QStringLiteral("openssl.cnf");
    return runOpenssl(folder,
                      {"req", "-x509", "-config", config, "-extensions", "authority", "-newkey", "rsa:2048",
                       "-nodes", "-sha256", "-days", "3650", "-subj", "/CN=" + authorityName, "-keyout",
                       prefix + "cakey.pem", "-out", prefix + "cacert.pem"},
                      error) &&
           runOpenssl(folder,
                      {"req", "-new", "-config", config, "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj",
                       "/CN=127.0.0.1", "-keyout", prefix + "serverkey.pem", "-out", prefix + "server.csr"},
                      error) &&
           runOpenssl(folder,
                      {"x509", "-req", "-in", prefix + "server.csr", "-CA", prefix + "cacert.pem", "-CAkey",
                       prefix + "cakey.pem", "-set_serial", "2", "-sha256", "-days", "3650", "-extfile",
                       config, "-extensions", "server", "-out", prefix + "servercert.pem"},
                      error);
}

} // namespace

TestCertificates::TestCertificates()
{
    // Only names the file; nothing is opened until the folder is known to exist.
    QFile config(m_dir.filePath(QStringLiteral("openssl.cnf")));
    if (!m_dir.isValid()) {
        m_error = "no temporary folder: " + m_dir.errorString().toStdString();
    } else if (!config.open(QIODevice::WriteOnly) || config.write(certificateConfig) < 0) {
        m_error = "cannot write " + config.fileName().toStdString();
    } else {
        // Closing flushes the buffered text to disk, where openssl, a separate process, has to
        // find it.
        config.close();
        // Becomes true only when both chains are complete. If the first fails, the second is not
        // tried and m_error keeps the first reason.
        m_valid = makeAuthorityAndServer(m_dir.path(), QString(), QStringLiteral("Qx Test Authority"), m_error) &&
              makeAuthorityAndServer(m_dir.path(), QStringLiteral("other"),
                                     QStringLiteral("Qx Test Other Authority"), m_error);
    }
}

// The QTemporaryDir member deletes the folder here, so paths handed out earlier no longer lead to
// files.
TestCertificates::~TestCertificates() = default;

std::string TestCertificates::folder() const
{
    return m_dir.path().toStdString();
}

std::string TestCertificates::filePath(const char* name) const
{
    return m_dir.filePath(QString::fromLatin1(name)).toStdString();
}

std::string TestCertificates::caFile() const
{
    return filePath("cacert.pem");
}

std::string TestCertificates::serverCertFile() const
{
    return filePath("servercert.pem");
}

std::string TestCertificates::serverKeyFile() const
{
    return filePath("serverkey.pem");
}

std::string TestCertificates::otherCaFile() const
{
    return filePath("othercacert.pem");
}

std::string TestCertificates::otherServerCertFile() const
{
    return filePath("otherservercert.pem");
}

std::string TestCertificates::otherServerKeyFile() const
{
    return filePath("otherserverkey.pem");
}

bool TestCertificates::installCa(const QString& configFolder) const
{
    const QString certs = QDir(configFolder).filePath(QStringLiteral("certs"));
    // mkpath also succeeds when the folder is already there, so installing twice into one
    // configuration folder works.
    if (!QDir().mkpath(certs)) {
        return false;
    }
    const QString target = QDir(certs).filePath(QStringLiteral("cacert.pem"));
    // QFile::copy refuses to overwrite, so an earlier certificate has to go first. The result is
    // not checked because a missing target is the normal case; a target that could not be removed
    // makes the copy return false.
    QFile::remove(target);
    return QFile::copy(QString::fromStdString(caFile()), target);
}

} // namespace QxTest
