/*
 * Finds the hosts assigned to the logged-in user in a text file whose lines hold a domain, a user
 * name and one or more hosts. The file's path is kept in a setting, and a file dialog asks for it
 * when the setting is empty or the file is missing. getHostNames opens the file with size and type
 * checks, determines the user, then reads line by line through tokenize until the first match.
 * Failure to open the file or to find the user ends in an exception, not in an empty list.
 */
#include "display/FileDirectory.h"

#include "app/FindDirectoryException.h"
#include "app/LookupUserNameException.h"
#include "app/PropertyAccessors.h"
#include "core/BoundedFileReader.h"
#include "core/Log.h"
#include "platform/LoggedOnUser.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Receiver {

namespace {

const char* const kDirectorySetting = "Directory";

// One read takes at most one byte less than the buffer, so a longer physical
// line is read as several lines.
constexpr qint64 kLineBufferSize = 1000;

// Counts the no-break space (0xA0) as a blank besides the ASCII ones, since a Latin-1 byte A0
// decodes to it.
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
            // Leading blanks leave nothing pending because no output exists yet. A run of blanks
            // sets the flag repeatedly but yields one space, and trailing blanks are never
            // written, so "  a \t b \n" becomes "a b".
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

// Opens the file for reading when it is a regular file of at most
// kMaxFileSize bytes; otherwise answers false with the reason. Opened
// without blocking, so a FIFO without a writer fails at once.
bool openRegularFile(QFile& file, const QString& path, std::string& problem)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat info;
    // The checks look at the open descriptor, not the path, so they describe the very file that
    // will be read. Once QFile has opened it, AutoCloseHandle makes QFile the owner; the failing
    // branches fall through to the close below.
    if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem =
            Utilities::BoundedFileReader::describe(Utilities::BoundedFileReader::NotRegular, 0, problem);
    else if (info.st_size > FileDirectory::kMaxFileSize)
        problem = Utilities::BoundedFileReader::describe(Utilities::BoundedFileReader::TooLarge,
                                                         FileDirectory::kMaxFileSize, problem);
    else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        problem = file.errorString().toStdString();
    else
        return true;
    ::close(fd);
    return false;
}

} // namespace

FileDirectory::FileDirectory() = default;

FileDirectory::~FileDirectory() = default;

void FileDirectory::setDirectory(QStringList locations)
{
    // Only the first location is stored; an empty list means the user is asked.
    if (!locations.isEmpty()) {
        setQStringProperty(kDirectorySetting, locations.first());
        return;
    }
    const QString chosen =
        QFileDialog::getOpenFileName(nullptr, tr("Select the Qxview Directory File"), QString(),
                                     QStringLiteral("*.txt"), nullptr, QFileDialog::DontUseNativeDialog);
    // Cancelling the dialog gives an empty string and leaves the earlier setting as it was.
    if (!chosen.isEmpty())
        setQStringProperty(kDirectorySetting, chosen);
}

QString FileDirectory::getDirectory()
{
    return getQStringProperty(kDirectorySetting);
}

QStringList FileDirectory::tokenize(const QString& line)
{
    // Blanks are collapsed before the quotes are looked at, so a run of blanks inside a quoted
    // token also becomes one space.
    const QString text = normalized(line);
    QStringList tokens;
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return tokens;
    // Splitting at the quotes makes the pieces alternate between quoted and plain. The empty piece
    // before an opening quote is skipped, so a line starting with one begins in the quoted state:
    // "MY DOM" joe h1 gives the pieces MY DOM (kept whole) and joe h1 (split at the space), three
    // tokens in all.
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

    // Read again because the dialog may have changed the setting; after a cancelled dialog the old
    // path simply fails to open below.
    const QString path = getDirectory();
    QFile file;
    std::string problem;
    if (!openRegularFile(file, path, problem)) {
        QX_LOG_WARN("FileDirectory::getHostNames - " << path.toStdString() << ": " << problem);
        QX_LOG_WARN("Could not open the Directory File!");
        throw KvrEs::FindDirectoryException();
    }
    if (!getUserName()) {
        QX_LOG_WARN("Could not determine the user and domain name of the logged in user!");
        throw KvrEs::LookupUserNameException();
    }
    // With the Unix domain constant as the user's domain, the first column is ignored and the user
    // name alone decides.
    const bool anyDomain = m_domain == QLatin1String(Platform::kUnixDomain);

    char buffer[kLineBufferSize];
    // The file may grow while it is read: the limit holds for what is read.
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.readLine(buffer, kLineBufferSize);
        // The end of the file and a read error both stop the loop and lead to the lookup exception
        // at the end.
        if (read <= 0)
            break;
        total += read;
        if (total > kMaxFileSize) {
            QX_LOG_WARN("FileDirectory::getHostNames - "
                        << path.toStdString() << ": "
                        << Utilities::BoundedFileReader::describe(Utilities::BoundedFileReader::TooLarge,
                                                                  kMaxFileSize, problem));
            QX_LOG_WARN("Could not open the Directory File!");
            throw KvrEs::FindDirectoryException();
        }
        // Latin-1 up to the first NUL byte (readLine ends the buffer with one).
        const QStringList tokens = tokenize(QString::fromLatin1(buffer));
        // Blank lines, comments and lines without a host give fewer than three tokens and are
        // passed over.
        if (tokens.size() < 3)
            continue;
        // Only the file's side is converted to upper case, so a match relies on m_userName and
        // m_domain already being upper case.
        if (tokens.at(1).toUpper() != m_userName || (!anyDomain && tokens.at(0).toUpper() != m_domain))
            continue;
        // Domain and user take the first two tokens: a line of five tokens names three hosts.
        const qsizetype named = tokens.size() - 2;
        if (named > kMaxHostsPerLine) {
            QX_LOG_WARN("FileDirectory::getHostNames - the line of "
                        << m_domain.toStdString() << "\\" << m_userName.toStdString() << " names " << named
                        << " senders; only the first " << kMaxHostsPerLine << " are used");
        }
        std::vector<std::string> hosts;
        for (qsizetype i = 2; i < tokens.size() && hosts.size() < std::size_t(kMaxHostsPerLine); ++i)
            hosts.push_back(tokens.at(i).toUtf8().toStdString());
        QX_LOG_DEBUG("FileDirectory::getHostNames - Found " << hosts.size() << " senders:");
        for (const std::string& host : hosts)
            QX_LOG_DEBUG("    " << host);
        // The first matching line wins; further lines for the same user are not read or merged.
        return hosts;
    }
    QX_LOG_WARN("Unable to find " << m_domain.toStdString() << "\\" << m_userName.toStdString()
                                  << " or machines in directory!");
    throw KvrEs::LookupUserNameException();
}

} // namespace Receiver

#include "moc_FileDirectory.cpp"
#include "moc_Directory.cpp"
