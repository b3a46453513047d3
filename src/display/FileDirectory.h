#pragma once
// The directory kept in a plain text file, the setting "Directory": lines of
// domain, user name and the user's Sender host names; "#" starts a comment
// line and double quotes make one token of what they enclose. The logged-on
// user's names come from the platform variant (getUserName).
#include "display/Directory.h"

#include <QString>
#include <QStringList>

namespace Receiver {

class FileDirectory : public Directory
{
    Q_OBJECT
public:
    FileDirectory();
    ~FileDirectory() override;

    // The first location becomes the setting "Directory"; with none the user
    // picks the file in a file dialog (cancelling keeps the setting).
    void setDirectory(QStringList locations) override;
    // The setting "Directory".
    QString getDirectory() override;
    // Reads the file anew and answers the host names of the first line of
    // the logged-on user. Throws KvrEs::FindDirectoryException when the file
    // cannot be opened, KvrEs::LookupUserNameException when the user cannot
    // be determined or has no line.
    std::vector<std::string> getHostNames() override;
    void invalidateProxy() override {}

    // Upper case; empty until getUserName has run.
    const QString& userName() const { return m_userName; }
    const QString& domain() const { return m_domain; }

    // The tokens of one line of the file, read as text: whitespace runs
    // become one blank and the ends are trimmed; an empty line or one that
    // begins with "#" has none. The line is cut at every double quote and
    // empty pieces are dropped; the pieces alternate between quoted (one
    // token as it is) and unquoted (split at blanks), the first being quoted
    // when the line begins with a quote.
    static QStringList tokenize(const QString& line);

protected:
    QString m_userName;
    QString m_domain;
};

} // namespace Receiver
