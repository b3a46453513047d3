#pragma once
// The enterprise directory client: asks the directory service which Senders
// the user may reach, and keeps the user's settings there. It speaks Ice over
// TLS on a communicator of its own, verifying every server against the
// installation's certificate authority before sending anything, and opens
// one session on the first server that answers. The session is
// authenticated with the domain, user name and password typed into its
// credential dialog; those are then handed to the session layer so that the
// Senders need no further prompt.
//
// All functions on the GUI thread. Their calls to the service never hold it:
// each goes out asynchronously and is waited for while the GUI thread's
// events are handled (DirectoryCalls), bounded by the setting
// "Network.Timeout.Error"; a termination signal or cutCalls() ends them at
// once, and every later one. The settings save and the session's end, which
// come as the program ends, go out even so, and share the end's budget
// (ProgramEnd::callsDeadline: 2 s from the signal, or from the end's start);
// a signal during them cuts them for good. Failures are thrown as the KvrEs
// exceptions.
#include "app/IDirectorySettings.h"
#include "display/Directory.h"
#include "ui/directory/DirectoryCalls.h"

#include <KvrEs/EnterpriseService.h>
#include <KvrEs/EnterpriseServiceSession.h>

#include <Ice/Ice.h>

#include <QPointer>
#include <QString>
#include <QStringList>

class QDialog;

namespace Receiver {

class EsDirectory : public Directory, public IDirectorySettings
{
    Q_OBJECT
public:
    // The one client of the process, made on first use; deleteInstance ends it.
    static EsDirectory* instance();
    // Ends the process's client (its session and communicator) while Ice and
    // Qt still run; the next instance() makes a new one.
    static void deleteInstance();

    EsDirectory();
    ~EsDirectory() override;

    // Opens an authenticated session on the first of the servers that
    // answers and keeps the list. Throws KvrEs::SetDirectoryException.
    void setDirectory(QStringList directories) override;
    // The server that gave the session; empty without one.
    QString getDirectory() override;
    // The user's Sender host names, unchanged and in the service's order.
    // Throws KvrEs::LookupMySystemsException or LookupMySystemsNoneException.
    std::vector<std::string> getHostNames() override;
    // Ends the session and opens a new one (asking for the password again).
    void invalidateProxy() override;
    // The credential dialog; throws KvrEs::GetUserNameCancelException when
    // cancelled, KvrEs::GetUserNameException when no user name was given.
    bool getUserName() override;

    virtual bool authenticateSessionProxy(const KvrEs::EnterpriseServiceSessionPrx& session);
    virtual QStringList getDirectories();
    virtual KvrEs::EnterpriseServicePrx createDirectoryProxy(const QString& host, bool rethrowProtocolErrors);
    virtual KvrEs::EnterpriseServiceSessionPrx createSessionProxy(const QStringList& directories);
    virtual bool isSessionProxyAlive(const KvrEs::EnterpriseServiceSessionPrx& session);

    void initCommunicator(const QString& host);
    bool createCommunicator(const QString& host, bool first, bool testProxy);
    void destroyCommunicator();
    // The settings of a client communicator: verified TLS against the
    // authority "cacert.pem" of certificateFolder(), the server's name checked
    // against its certificate, encoding 1.0; the fallback (first false) adds
    // the installation's own client certificate and key when both files are
    // there. The configuration file, when it exists, is loaded over them.
    static Ice::PropertiesPtr communicatorProperties(bool first, const QString& configurationFile);

    // The user's settings kept by the service: the map is replaced by the
    // service's answer, which is also returned. Throws
    // KvrEs::GetUserSettingsException.
    SettingsMap getSettings(SettingsMap& settings) override;
    // Goes out even after a cut made before the program's end began to call
    // (the save as the program ends, which a termination signal may have
    // begun); throws KvrEs::SetUserSettingsException, also when the service
    // has not answered once the end's budget is spent (2 s from the end's
    // start; during the run, 2 s).
    void setSettings(const SettingsMap& settings) override;

    // Cuts every call to the service under way and fails every later one at
    // once (any thread; a termination signal does the same).
    void cutCalls();

    // The proxy text of the directory service on the host, before any
    // override from "esconfig". Throws Ice::EndpointParseException for a
    // host with a blank or a double quote.
    static std::string proxyText(const QString& host);
    // Splits the typed user name at backslashes: "CORP\alice" gives domain
    // CORP and user alice; false when no user name is left.
    static bool splitUserName(const QString& text, QString& domain, QString& user);

    // The folder the certificates are read from: "certs" in the user's
    // configuration folder.
    static QString certificateFolder();
    // The optional Ice properties file "esconfig" in the user's
    // configuration folder.
    static QString configurationFile();

    // The service's base port; its TLS endpoint is the next one.
    static const int basePort = 42963;

public Q_SLOTS:
    // Raises the credential dialog above other windows.
    void slotPopToTop();

private:
    // ice_ping and the check of the directory's type, through m_calls.
    void ping(const Ice::ObjectPrx& proxy);
    bool isEnterpriseService(const Ice::ObjectPrx& proxy);

    // Forgets domain, user name and password, here and in the session layer.
    void clearCredentials();
    // One refused attempt: the credentials forgotten, code 14 shown.
    void reportFailedAttempt();

    // Before the communicator: it outlives the destructor's last call.
    DirectoryCalls m_calls;
    Ice::CommunicatorPtr m_communicator;
    KvrEs::EnterpriseServicePrx m_directoryProxy;
    KvrEs::EnterpriseServiceSessionPrx m_sessionProxy;
    QString m_currentDirectory;
    QStringList m_directories;
    QString m_domain;
    QString m_user;
    QString m_password;
    QString m_configurationFile;
    QPointer<QDialog> m_dialog;
};

} // namespace Receiver
