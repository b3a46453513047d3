#include "display/FileDirectory.h"

#include "app/FindDirectoryException.h"
#include "app/LookupUserNameException.h"
#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "platform/LoggedOnUser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace Receiver {

namespace {

const char* const kDirectorySetting = "Directory";

// One read takes at most one byte less than the buffer, so a longer physical
// line is read as several lines.
constexpr qint64 kLineBufferSize = 1000;

bool isBlank(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0xA0:
        return true;
    default:
        return false;
    }
}

// Written in place: the result is never longer than the line.
QString normalized(const QString& line)
{
    QString result(line.size(), Qt::Uninitialized);
    QChar* const begin = result.data();
    QChar* out = begin;
    bool blankPending = false;
    for (const QChar c : line) {
        if (isBlank(c)) {
            blankPending = out != begin;
            continue;
        }
        if (blankPending)
            *out++ = QLatin1Char(' ');
        blankPending = false;
        *out++ = c;
    }
    result.truncate(static_cast<qsizetype>(out - begin));
    return result;
}

} // namespace

FileDirectory::FileDirectory() = default;

FileDirectory::~FileDirectory() = default;

void FileDirectory::setDirectory(QStringList locations)
{
    if (!locations.isEmpty()) {
        setQStringProperty(kDirectorySetting, locations.first());
        return;
    }
    const QString chosen =
        QFileDialog::getOpenFileName(nullptr, tr("Select the Qxview Directory File"), QString(),
                                     QStringLiteral("*.txt"), nullptr, QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
        setQStringProperty(kDirectorySetting, chosen);
}

QString FileDirectory::getDirectory()
{
    return getQStringProperty(kDirectorySetting);
}

QStringList FileDirectory::tokenize(const QString& line)
{
    const QString text = normalized(line);
    QStringList tokens;
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return tokens;
    bool quoted = text.startsWith(QLatin1Char('"'));
    // Views of the text: only the tokens themselves are copied.
    for (const QStringView piece : QStringView(text).split(u'"', Qt::SkipEmptyParts)) {
        if (quoted) {
            tokens.append(piece.toString());
        } else {
            for (const QStringView token : piece.split(u' ', Qt::SkipEmptyParts))
                tokens.append(token.toString());
        }
        quoted = !quoted;
    }
    return tokens;
}

std::vector<std::string> FileDirectory::getHostNames()
{
    const QString current = getDirectory();
    if (current.isEmpty() || !QFileInfo::exists(current))
        setDirectory(QStringList());

    QFile file(getDirectory());
    if (!file.open(QIODevice::ReadOnly)) {
        QX_LOG_WARN("Could not open the Directory File!");
        throw KvrEs::FindDirectoryException();
    }
    if (!getUserName()) {
        QX_LOG_WARN("Could not determine the user and domain name of the logged in user!");
        throw KvrEs::LookupUserNameException();
    }
    const bool anyDomain = m_domain == QLatin1String(Platform::kUnixDomain);

    char buffer[kLineBufferSize];
    for (;;) {
        const qint64 read = file.readLine(buffer, kLineBufferSize);
        if (read <= 0)
            break;
        // Latin-1 up to the first NUL byte (readLine ends the buffer with one).
        const QStringList tokens = tokenize(QString::fromLatin1(buffer));
        if (tokens.size() < 3)
            continue;
        if (tokens.at(1).toUpper() != m_userName || (!anyDomain && tokens.at(0).toUpper() != m_domain))
            continue;
        std::vector<std::string> hosts;
        for (int i = 2; i < tokens.size(); ++i)
            hosts.push_back(tokens.at(i).toUtf8().toStdString());
        QX_LOG_DEBUG("FileDirectory::getHostNames - Found " << hosts.size() << " senders:");
        for (const std::string& host : hosts)
            QX_LOG_DEBUG("    " << host);
        return hosts;
    }
    QX_LOG_WARN("Unable to find " << m_domain.toStdString() << "\\" << m_userName.toStdString()
                                  << " or machines in directory!");
    throw KvrEs::LookupUserNameException();
}

} // namespace Receiver

#include "moc_FileDirectory.cpp"
#include "moc_Directory.cpp"
