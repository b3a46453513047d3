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
    // Only a regular file of at most this size is read; a directory file
    // lists a line per user, and a FIFO or device would never end.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // The host names taken from the user's line, in order; the rest are
    // logged and left out. Each is a session with its window, connection
    // and decoders: a line cannot make more than a receiver can serve.
    static constexpr int kMaxHostsPerLine = 16;

    FileDirectory();
    ~FileDirectory() override;

    // The first location becomes the setting "Directory"; with none the user
    // picks the file in a file dialog (cancelling keeps the setting).
    void setDirectory(QStringList locations) override;
    // The setting "Directory".
    QString getDirectory() override;
    // Reads the file anew and answers the host names of the first line of
    // the logged-on user, at most kMaxHostsPerLine. Throws
    // KvrEs::FindDirectoryException when the file cannot be opened, is not a
    // regular file or is larger than kMaxFileSize (opened without blocking,
    // so a FIFO fails at once), KvrEs::LookupUserNameException when the user
    // cannot be determined or has no line.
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
