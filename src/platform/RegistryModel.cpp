/*
 * Keeps a tree of keys and typed values in text files, one file per hive, and serves
 * registry-style calls on it through numeric key handles. A call takes the object's mutex, turns
 * its key into a hive and a path, and rereads the hive's file if it changed on disk before walking
 * the tree. Changes to a tree also take a lock file shared with other processes, and then the
 * whole hive is written out again. Further hives can be mounted below the machine and users roots,
 * and handles into them end when they are unloaded.
 */
#include "platform/RegistryModel.h"

#include "platform/ClipboardTextCodec.h"
#include "platform/FileDescriptor.h"
#include "platform/WinError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

// Stored under its folded name, while name keeps the spelling given by the last write. The data is
// raw bytes; nothing here checks that it fits the type.
struct RegistryValue
{
    std::u16string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

// Children are held by pointer, so adding a sibling moves no node. A Node pointer still dies when
// refresh replaces the hive's tree, so none may be kept from one call to the next.
struct RegistryModel::Node
{
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Node>> subkeys; // by folded name
    std::map<std::u16string, RegistryValue> values;          // by folded name
};

// One registry file and its tree in memory. Mount tables and open handles share it, and two
// handles belong to the same hive when their pointers are equal.
struct RegistryModel::Hive
{
    std::string file;      // the machine's and the current user's hives: the path
    std::string name;      // the file's name in its folder
    FileDescriptor folder; // a loaded hive: its folder, held from loading on
    // Chooses the modes used on writing: 0755 folders and a 0644 file for the machine's hive, 0700
    // folders and 0600 files otherwise.
    bool machine = false;
    bool foreign = false; // loaded with loadKey: written back with its owner kept, never through a link
    // Set by loadKey from the file it found. save refuses to replace a file that has another owner
    // by then, and gives the new file this owner and group.
    uid_t owner = 0;
    gid_t group = 0;
    Node root;
    bool known = false; // the file's state below was recorded
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
};

namespace {

// The first line of a hive file. parseHive wants exactly this text, so changing it makes existing
// files read as corrupt.
const char* const kMagic = "QXREGISTRY 1";
const int32_t kSuccess = 0;

// Gives the form in which names are compared: only a to z are raised, so "Software" and "SOFTWARE"
// meet while letters outside ASCII stay distinct by case. The maps are keyed by this result, so
// each lookup must fold its name first.
std::u16string fold(const std::u16string& name)
{
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

// Drops empty parts, so leading, trailing and doubled backslashes do not matter: "\A\\B\" gives A
// and B. An empty result stands for the starting key itself.
std::vector<std::u16string> splitPath(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::u16string current;
    for (const char16_t c : path) {
        if (c == u'\\') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The second unit is skipped, as it has been used.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so it is written as the
            // replacement character and does not come back as it was.
            c = 0xFFFD;
        }
        ClipboardTextCodec::appendUtf8(out, c);
    }
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            c = b & 0x07;
        }
        if (length > 1) {
            // A sequence cut off by the end of the text uses up one byte only, so the bytes after
            // it are each looked at again.
            if (i + length > text.size()) {
                c = 0xFFFD;
                length = 1;
            } else {
                for (size_t k = 1; k < length; ++k) {
                    const unsigned char next = static_cast<unsigned char>(text[i + k]);
                    if ((next & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Consumes only the bytes before the one that does not fit, so that one
                        // starts the next character: E2 41 gives U+FFFD and then "A".
                        length = k;
                        break;
                    }
                    c = (c << 6) | (next & 0x3F);
                }
            }
        }
        i += length;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Splits a code point above 0xFFFF into two units: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}

// Escapes control characters as well as quotes and backslashes, because the file is read line by
// line: a line feed inside a name becomes \x0A and cannot end the record early. Must stay the
// inverse of unquote.
std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at pos; false when malformed.
bool unquote(const std::string& line, size_t& pos, std::string& text)
{
    text.clear();
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (pos >= line.size())
            return false;
        const char e = line[pos++];
        // Both digits must be present and valid. After a backslash, anything other than x stands
        // for itself, which covers the escaped quote and backslash.
        if (e == 'x') {
            if (pos + 2 > line.size() || hexDigit(line[pos]) < 0 || hexDigit(line[pos + 1]) < 0)
                return false;
            text.push_back(static_cast<char>(hexDigit(line[pos]) * 16 + hexDigit(line[pos + 1])));
            pos += 2;
        } else {
            text.push_back(e);
        }
    }
    return false;
}

// Writes a key, then its values, then its subkeys, each under its full path. Values must come
// before subkeys, because parseHive gives a value to the last key line it met. The root comes out
// with an empty path, which parses back to the root.
void writeNode(std::ostringstream& out, const RegistryModel::Node& node, const std::u16string& path)
{
    out << "key " << quote(toUtf8(path)) << "\n";
    for (const auto& entry : node.values) {
        const RegistryValue& value = entry.second;
        // The space after the type is written even when there is no data, as parseHive requires
        // it. Type 4 with the bytes 01 00 ends the line in " 4 0100".
        out << "value " << quote(toUtf8(value.name)) << " " << value.type << " ";
        static const char digits[] = "0123456789ABCDEF";
        for (const uint8_t b : value.data)
            out << digits[b >> 4] << digits[b & 0xF];
        out << "\n";
    }
    for (const auto& entry : node.subkeys)
        writeNode(out, *entry.second, path.empty() ? entry.second->name : path + u"\\" + entry.second->name);
}

// Finds a child whatever the ASCII case of the name. When it creates one, the given spelling is
// kept; a later create with another spelling returns the existing node and leaves its name alone.
RegistryModel::Node* childOf(RegistryModel::Node& node, const std::u16string& name, bool create)
{
    const std::u16string key = fold(name);
    auto it = node.subkeys.find(key);
    if (it != node.subkeys.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto child = std::make_unique<RegistryModel::Node>();
    child->name = name;
    RegistryModel::Node* result = child.get();
    node.subkeys.emplace(key, std::move(child));
    return result;
}

// The node that holds the last of the parts, walked to from start; null when a
// part on the way is missing.
RegistryModel::Node* parentOfLast(RegistryModel::Node& start, const std::vector<std::u16string>& parts)
{
    RegistryModel::Node* parent = &start;
    for (size_t i = 0; i + 1 < parts.size() && parent; ++i)
        parent = childOf(*parent, parts[i], false);
    return parent;
}

// Reads the format that writeNode produces and rejects the whole text at the first line it does
// not understand. The root may be partly filled by then, so callers pass a fresh node and discard
// it on failure. A key line that repeats a path returns to the same node, and a repeated value
// replaces the earlier one.
bool parseHive(const std::string& text, RegistryModel::Node& root)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic)
        return false;
    RegistryModel::Node* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        size_t pos = 0;
        std::string name;
        if (line.compare(0, 4, "key ") == 0) {
            pos = 4;
            if (!unquote(line, pos, name) || pos != line.size())
                return false;
            current = &root;
            // Missing keys on the way are created, so a file may name a deep key without listing
            // its parents first.
            for (const auto& part : splitPath(fromUtf8(name)))
                current = childOf(*current, part, true);
        } else if (line.compare(0, 6, "value ") == 0 && current) {
            pos = 6;
            if (!unquote(line, pos, name) || pos >= line.size() || line[pos] != ' ')
                return false;
            char* end = nullptr;
            const unsigned long type = std::strtoul(line.c_str() + pos + 1, &end, 10);
            if (end == line.c_str() + pos + 1 || *end != ' ')
                return false;
            pos = static_cast<size_t>(end - line.c_str()) + 1;
            RegistryValue value;
            value.name = fromUtf8(name);
            value.type = static_cast<uint32_t>(type);
            // An even number of digits guarantees that line[pos + 1] exists in the loop below. No
            // digits at all is valid and gives empty data.
            if ((line.size() - pos) % 2 != 0)
                return false;
            for (; pos < line.size(); pos += 2) {
                const int high = hexDigit(line[pos]);
                const int low = hexDigit(line[pos + 1]);
                if (high < 0 || low < 0)
                    return false;
                value.data.push_back(static_cast<uint8_t>(high * 16 + low));
            }
            current->values[fold(value.name)] = value;
        } else {
            return false;
        }
    }
    return true;
}

// Creates the missing parents first by calling itself on the path up to the last slash: for
// "/a/b/c" it goes up until a folder exists, then makes the rest on the way back. The slash > 0
// test ends the climb at the root folder.
bool makeFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty())
        return true;
    struct stat info
    {
    };
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash), mode))
        return false;
    // Another process may have made the folder since the stat above, so EEXIST counts as success.
    return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

// "/etc/x" gives "/etc", "/x" gives "/" and a bare "x" gives ".", so the result can always be
// passed to open.
std::string folderPath(const std::string& file)
{
    const auto slash = file.rfind('/');
    if (slash == 0)
        return "/";
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

std::string baseName(const std::string& file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

int32_t fromErrno(int error)
{
    return static_cast<int32_t>(setLastErrorFromErrno(error));
}

// The hive's folder: the held one of a loaded hive, else opened by its path
// (made first when create is set). Invalid, with errno set, when missing.
FileDescriptor openFolder(const RegistryModel::Hive& hive, bool create)
{
    // Hands out a duplicate, so the caller can close its descriptor while the hive keeps its own.
    // The path is not looked up again, so a loaded hive stays tied to the same folder even if that
    // is renamed.
    if (hive.foreign)
        return FileDescriptor(fcntl(hive.folder.get(), F_DUPFD_CLOEXEC, 0));
    const std::string folder = folderPath(hive.file);
    if (create && !makeFolders(folder, hive.machine ? 0755 : 0700)) {
        if (errno == 0)
            errno = ENOTDIR;
        return FileDescriptor();
    }
    return FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The file's state; links are followed only for the own hives.
bool statHive(const RegistryModel::Hive& hive, int folder, struct stat& info)
{
    return fstatat(folder, hive.name.c_str(), &info, hive.foreign ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

// Remembers which file state the tree in memory matches; refresh compares against it to decide
// whether to read again.
void record(RegistryModel::Hive& hive, const struct stat& info)
{
    hive.known = true;
    hive.device = info.st_dev;
    hive.inode = info.st_ino;
    hive.size = info.st_size;
    hive.modified = info.st_mtim;
}

// Takes the hive's advisory write lock, held while the file is read, changed
// and replaced, so that writers in other processes lose no change. The lock is
// the file "<name>.lock" beside the hive, as every save replaces the hive file
// itself. A loaded hive's folder belongs to its owner, who could hold the lock
// for ever: there a busy lock gives 32 at once. Without a folder (and create
// unset) there is nothing to change and no lock is taken.
int32_t lockHive(const RegistryModel::Hive& hive, bool create, FileDescriptor& lock)
{
    const FileDescriptor folder = openFolder(hive, create);
    if (!folder)
        return !create && (errno == ENOENT || errno == ENOTDIR) ? kSuccess : fromErrno(errno);
    const std::string name = hive.name + ".lock";
    // Creating with O_EXCL tells a new lock file from an existing one, so only a file made by this
    // call is given to the hive's owner.
    FileDescriptor file(
        openat(folder.get(), name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file) {
        // The owner's own writers must be able to open it too.
        if (hive.foreign && fchown(file.get(), hive.owner, hive.group) != 0)
            return fromErrno(errno);
    } else if (errno == EEXIST) {
        // O_NONBLOCK keeps the open from hanging if the name is a FIFO, which the file type check
        // then rejects. O_NOFOLLOW makes a symbolic link fail with ELOOP, reported as access
        // denied.
        file.reset(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info
        {
        };
        if (!file || fstat(file.get(), &info) != 0)
            return fromErrno(errno == ELOOP ? EACCES : errno);
        if (!S_ISREG(info.st_mode))
            return fromErrno(EACCES);
    } else {
        return fromErrno(errno);
    }
    int result = 0;
    // A signal can interrupt the wait for the lock, so EINTR just tries again. Own hives wait here
    // as long as another process holds the lock.
    while ((result = flock(file.get(), hive.foreign ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        if (errno != EWOULDBLOCK)
            return fromErrno(errno);
        setLastError(kErrorSharingViolation);
        return kErrorSharingViolation;
    }
    // The caller now owns the lock and holds it as long as this descriptor stays open. It must
    // therefore outlive the save that follows.
    lock = std::move(file);
    return kSuccess;
}

} // namespace

// Only sets the paths. Each hive's file is read at the first call that refreshes it.
RegistryModel::RegistryModel()
{
    setHiveFiles(defaultMachineHiveFile(), userHiveFileIn(currentUserConfigFolder()));
}

RegistryModel::~RegistryModel() = default;

RegistryModel& RegistryModel::instance()
{
    static RegistryModel* model = new RegistryModel(); // lives as long as the process
    return *model;
}

// Starts over with two unread hives and drops all mounts and open keys. The handle counter is not
// reset, so a key from before this call is reported as invalid and does not match a newer one.
void RegistryModel::setHiveFiles(const std::string& machineFile, const std::string& userFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_machine = std::make_shared<Hive>();
    m_machine->file = machineFile;
    m_machine->name = baseName(machineFile);
    m_machine->machine = true;
    m_user = std::make_shared<Hive>();
    m_user->file = userFile;
    m_user->name = baseName(userFile);
    m_machineMounts.clear();
    m_userMounts.clear();
    m_handles.clear();
}

std::string RegistryModel::defaultMachineHiveFile()
{
    return "/etc/Vexholm/registry";
}

std::string RegistryModel::userHiveFileIn(const std::string& configFolder)
{
    return configFolder + "/Vexholm/registry";
}

// Takes the first source that gives an absolute path other than "/": XDG_CONFIG_HOME as it is,
// then HOME, then the home folder in the password database, the last two with "/.config" added.
// Relative values are passed over, since they would depend on the working folder.
std::string RegistryModel::currentUserConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/' && config[1] != '\0')
        return config;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/' && home[1] != '\0')
        return std::string(home) + "/.config";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/' && found->pw_dir[1] != '\0')
        return std::string(found->pw_dir) + "/.config";
    return "/tmp/qxreceiver-" + std::to_string(geteuid()) + "/.config";
}

// Gives the name under which a user's hive appears below the users root; uid 1000 gives
// S-1-22-1-1000. The text is pure ASCII, so widening it char by char is correct.
std::u16string RegistryModel::userId(uint32_t uid)
{
    const std::string id = "S-1-22-1-" + std::to_string(uid);
    return std::u16string(id.begin(), id.end());
}

// Brings the tree in line with the file and must run before any lookup. A missing file or folder
// counts as an empty hive, not as an error. It may replace the whole tree, so Node pointers taken
// earlier are no longer valid afterwards.
int32_t RegistryModel::refresh(Hive& hive)
{
    const FileDescriptor folder = openFolder(hive, false);
    struct stat info
    {
    };
    if (!folder || !statHive(hive, folder.get(), info)) {
        if (errno != ENOENT && errno != ENOTDIR)
            return fromErrno(errno);
        // The contents are tested as well as the flag, because save clears known after a failed
        // write while the tree still holds the change.
        if (hive.known || !hive.root.subkeys.empty() || !hive.root.values.empty()) {
            hive.root = Node();
            hive.known = false;
        }
        return kSuccess;
    }
    // Same device, inode, size and modification time mean the tree is current. A save by another
    // process renames a new file into place, so the inode normally differs even when the size does
    // not.
    if (hive.known && info.st_dev == hive.device && info.st_ino == hive.inode && info.st_size == hive.size &&
        info.st_mtim.tv_sec == hive.modified.tv_sec && info.st_mtim.tv_nsec == hive.modified.tv_nsec)
        return kSuccess;
    const FileDescriptor file(openat(folder.get(), hive.name.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_CLOEXEC | (hive.foreign ? O_NOFOLLOW : 0)));
    // The state is taken again from the open file, so what gets recorded belongs to the file that
    // is read, even if the name was replaced after the first look.
    if (!file || fstat(file.get(), &info) != 0)
        return fromErrno(errno == ELOOP ? EACCES : errno);
    if (!S_ISREG(info.st_mode))
        return fromErrno(EACCES);
    std::string text;
    if (!file.readAll(text))
        return fromErrno(errno ? errno : EIO);
    // Parsed into a separate tree, so a corrupt file leaves the hive's present tree and recorded
    // state as they were.
    Node root;
    if (!parseHive(text, root)) {
        setLastError(kErrorRegistryCorrupt);
        return kErrorRegistryCorrupt;
    }
    hive.root = std::move(root);
    record(hive, info);
    return kSuccess;
}

// Writes the hive whole to a new file in its folder and renames that over the
// hive file. A loaded hive is written only into the folder held since loading,
// only over a regular file of its owner, and keeps that owner.
int32_t RegistryModel::save(Hive& hive)
{
    std::ostringstream out;
    out << kMagic << "\n";
    writeNode(out, hive.root, std::u16string());
    const std::string text = out.str();

    const FileDescriptor folder = openFolder(hive, true);
    if (!folder)
        return fromErrno(errno ? errno : ENOTDIR);
    struct stat info
    {
    };
    // Checked again at each save, since the file may have been replaced since loading. A loaded
    // hive whose file has gone is not created anew.
    if (hive.foreign &&
        (!statHive(hive, folder.get(), info) || !S_ISREG(info.st_mode) || info.st_uid != hive.owner))
        return fromErrno(EACCES);
    std::string temporary;
    FileDescriptor fd = FileDescriptor::createTemporary(folder.get(), hive.name, temporary);
    if (!fd)
        return fromErrno(errno);
    // From here the first failure is kept and the later steps are skipped, so the cleanup below
    // reports the original cause.
    int error = fd.writeAll(text.data(), text.size()) ? 0 : errno;
    if (!error && fchmod(fd.get(), hive.machine ? 0644 : 0600) != 0)
        error = errno;
    if (!error && hive.foreign && fchown(fd.get(), hive.owner, hive.group) != 0)
        error = errno;
    // The data must reach the disk before the rename; otherwise a crash could leave the hive's
    // name on an incomplete file.
    if (!error && fsync(fd.get()) != 0)
        error = errno;
    // Taken after the last write. The rename keeps inode, size and modification time, so the next
    // refresh sees its own file and does not read it again.
    if (!error && fstat(fd.get(), &info) != 0)
        error = errno;
    fd.reset();
    if (!error && renameat(folder.get(), temporary.c_str(), folder.get(), hive.name.c_str()) != 0)
        error = errno;
    if (error) {
        unlinkat(folder.get(), temporary.c_str(), 0);
        // The caller has already changed the tree, so it is loaded again from the old file. The
        // result of that refresh is ignored and the write's own error is returned.
        hive.known = false; // read the file again: the change did not last
        refresh(hive);
        return fromErrno(error);
    }
    fsync(folder.get()); // the rename itself lasts too
    record(hive, info);
    return kSuccess;
}

std::shared_ptr<RegistryModel::Hive> RegistryModel::mounted(RegKey root, const std::u16string& name)
{
    auto& mounts = root == kHkeyUsers ? m_userMounts : m_machineMounts;
    const auto it = mounts.find(fold(name));
    return it == mounts.end() ? nullptr : it->second;
}

// Turns a parent key and a relative path into a hive and a path from that hive's root. It neither
// reads the file nor checks that the key exists; callers follow it with refresh and find.
int32_t RegistryModel::resolve(RegKey parent, const std::u16string& subKey, Handle& handle)
{
    std::vector<std::u16string> parts = splitPath(subKey);
    handle = Handle();
    switch (parent) {
    case kHkeyLocalMachine:
        if (!parts.empty()) {
            // A mounted hive hides a key of the same name in the machine's hive. Its name is
            // removed from the path because the mount is the hive's own root: with "Loaded"
            // mounted, "Loaded\A" becomes just A.
            if (auto hive = mounted(kHkeyLocalMachine, parts.front())) {
                handle.hive = hive;
                parts.erase(parts.begin());
                break;
            }
        }
        handle.hive = m_machine;
        break;
    case kHkeyClassesRoot:
        handle.hive = m_machine;
        // The classes root is a view into the machine's hive: ".txt" becomes
        // SOFTWARE\Classes\.txt.
        parts.insert(parts.begin(), {u"SOFTWARE", u"Classes"});
        break;
    case kHkeyCurrentUser:
        handle.hive = m_user;
        break;
    case kHkeyUsers: {
        // The users root has no node of its own, so a path must at least name a user or a mounted
        // hive.
        if (parts.empty())
            return kErrorFileNotFound;
        if (fold(parts.front()) == fold(userId(geteuid())))
            handle.hive = m_user;
        else
            handle.hive = mounted(kHkeyUsers, parts.front());
        if (!handle.hive)
            return kErrorFileNotFound;
        parts.erase(parts.begin());
        break;
    }
    default: {
        // An opened key adds its own path in front, so the parts are relative to it.
        const auto it = m_handles.find(parent);
        if (it == m_handles.end())
            return kErrorInvalidHandle;
        handle.hive = it->second.hive;
        handle.path = it->second.path;
        break;
    }
    }
    handle.path.insert(handle.path.end(), parts.begin(), parts.end());
    return kSuccess;
}

// An empty path gives the hive's root, which always exists.
RegistryModel::Node* RegistryModel::find(Hive& hive, const std::vector<std::u16string>& path)
{
    Node* node = &hive.root;
    for (const auto& part : path) {
        node = childOf(*node, part, false);
        if (!node)
            return nullptr;
    }
    return node;
}

RegKey RegistryModel::addHandle(const Handle& handle)
{
    const RegKey key = m_nextHandle;
    m_nextHandle += 4;
    m_handles[key] = handle;
    return key;
}

// Common start of the calls on an open key: finds the handle, takes the write lock if asked,
// refreshes, then finds the node. Both pointers are valid only while the caller holds m_mutex, and
// the node only until the next refresh.
int32_t RegistryModel::nodeOf(RegKey key, Handle*& handle, Node*& node, FileDescriptor* writeLock)
{
    // Predefined roots have no entry in m_handles, so they get a temporary handle with full
    // access. The next call on this thread that uses such a root overwrites it.
    static thread_local Handle s_root;
    const auto it = m_handles.find(key);
    if (it != m_handles.end()) {
        handle = &it->second;
    } else {
        const int32_t result = resolve(key, std::u16string(), s_root);
        if (result != kSuccess)
            return result;
        s_root.access = kKeyAllAccess;
        handle = &s_root;
    }
    // The lock comes before the refresh, so the change is made on the latest file and no other
    // writer can slip in between reading and saving.
    if (writeLock) {
        const int32_t locked = lockHive(*handle->hive, false, *writeLock);
        if (locked != kSuccess)
            return locked;
    }
    const int32_t result = refresh(*handle->hive);
    if (result != kSuccess)
        return result;
    node = find(*handle->hive, handle->path);
    // The handle holds a path, not a node, so a key deleted since it was opened, here or by
    // another process, shows up at this point.
    return node ? kSuccess : static_cast<int32_t>(kErrorKeyDeleted);
}

int32_t RegistryModel::openKey(RegKey parent, const std::u16string& subKey, uint32_t access, RegKey& result)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    result = 0;
    Handle handle;
    int32_t code = resolve(parent, subKey, handle);
    if (code == kSuccess)
        code = refresh(*handle.hive);
    if (code != kSuccess)
        return code;
    if (!find(*handle.hive, handle.path))
        return kErrorFileNotFound;
    // The access mask is stored with the handle as given; setValue and deleteValue test it for
    // kKeySetValue.
    handle.access = access;
    result = addHandle(handle);
    return kSuccess;
}

int32_t RegistryModel::createKey(RegKey parent, const std::u16string& subKey, uint32_t access, RegKey& result)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    result = 0;
    Handle handle;
    int32_t code = resolve(parent, subKey, handle);
    if (code == kSuccess)
        code = refresh(*handle.hive);
    if (code != kSuccess)
        return code;
    if (!find(*handle.hive, handle.path)) {
        // Made under the write lock, on the hive as it is then.
        FileDescriptor writeLock;
        // Creating is allowed here, so the folder is made if needed and there is a place for the
        // lock file.
        code = lockHive(*handle.hive, true, writeLock);
        if (code == kSuccess)
            code = refresh(*handle.hive);
        if (code != kSuccess)
            return code;
        // Another process may have created the key while this one waited for the lock; then there
        // is nothing to write.
        if (!find(*handle.hive, handle.path)) {
            // Creates the missing keys along the path in memory and writes them with a single
            // save. If that fails, no handle is given out.
            Node* node = &handle.hive->root;
            for (const auto& part : handle.path)
                node = childOf(*node, part, true);
            code = save(*handle.hive);
            if (code != kSuccess)
                return code;
        }
    }
    handle.access = access;
    result = addHandle(handle);
    return kSuccess;
}

int32_t RegistryModel::closeKey(RegKey key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Predefined roots are never entered in m_handles, so closing one succeeds and does nothing.
    // The test relies on their numbers lying in one range.
    if (key >= kHkeyClassesRoot && key <= kHkeyUsers)
        return kSuccess;
    return m_handles.erase(key) ? kSuccess : static_cast<int32_t>(kErrorInvalidHandle);
}

int32_t RegistryModel::queryValue(RegKey key, const std::u16string& name, uint32_t* type, uint8_t* data,
                                  uint32_t* size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* handle = nullptr;
    Node* node = nullptr;
    const int32_t code = nodeOf(key, handle, node);
    if (code != kSuccess)
        return code;
    const auto it = node->values.find(fold(name));
    if (it == node->values.end())
        return kErrorFileNotFound;
    const RegistryValue& value = it->second;
    if (type)
        *type = value.type;
    const uint32_t needed = static_cast<uint32_t>(value.data.size());
    // Without a buffer the call only reports type and size, so a caller can ask first and allocate
    // afterwards.
    if (!data) {
        if (size)
            *size = needed;
        return kSuccess;
    }
    if (!size)
        return kErrorInvalidParameter;
    // For a 4-byte value and *size of 2, *size becomes 4 and nothing is copied. The type has
    // already been written by then.
    if (*size < needed) {
        *size = needed;
        return kErrorMoreData;
    }
    std::copy(value.data.begin(), value.data.end(), data);
    *size = needed;
    return kSuccess;
}

int32_t RegistryModel::setValue(RegKey key, const std::u16string& name, uint32_t type, const uint8_t* data,
                                uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Lives until the function returns, so the lock covers the refresh in nodeOf as well as the
    // save.
    FileDescriptor writeLock;
    Handle* handle = nullptr;
    Node* node = nullptr;
    const int32_t code = nodeOf(key, handle, node, &writeLock);
    if (code != kSuccess)
        return code;
    if (!(handle->access & kKeySetValue))
        return kErrorAccessDenied;
    if (size > 0 && !data)
        return kErrorInvalidParameter;
    RegistryValue value;
    value.name = name;
    value.type = type;
    if (size > 0)
        value.data.assign(data, data + size);
    // Replaces an existing value whole, including the spelling of its name.
    node->values[fold(name)] = value;
    return save(*handle->hive);
}

int32_t RegistryModel::deleteValue(RegKey key, const std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FileDescriptor writeLock;
    Handle* handle = nullptr;
    Node* node = nullptr;
    const int32_t code = nodeOf(key, handle, node, &writeLock);
    if (code != kSuccess)
        return code;
    if (!(handle->access & kKeySetValue))
        return kErrorAccessDenied;
    if (node->values.erase(fold(name)) == 0)
        return kErrorFileNotFound;
    return save(*handle->hive);
}

int32_t RegistryModel::deleteKey(RegKey key, const std::u16string& subKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FileDescriptor writeLock;
    Handle* handle = nullptr;
    Node* node = nullptr;
    int32_t code = nodeOf(key, handle, node, &writeLock);
    if (code != kSuccess)
        return code;
    const std::vector<std::u16string> parts = splitPath(subKey);
    // An empty path would mean the open key itself, which cannot be removed through its own
    // handle.
    if (parts.empty())
        return kErrorAccessDenied;
    Node* parent = parentOfLast(*node, parts);
    Node* target = parent ? childOf(*parent, parts.back(), false) : nullptr;
    if (!target)
        return kErrorFileNotFound;
    // Only a key without subkeys can go this way; deleteTree takes the subkeys along. Values do
    // not prevent deletion.
    if (!target->subkeys.empty())
        return kErrorAccessDenied;
    parent->subkeys.erase(fold(parts.back()));
    return save(*handle->hive);
}

int32_t RegistryModel::deleteTree(RegKey key, const std::u16string& subKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FileDescriptor writeLock;
    Handle* handle = nullptr;
    Node* node = nullptr;
    int32_t code = nodeOf(key, handle, node, &writeLock);
    if (code != kSuccess)
        return code;
    const std::vector<std::u16string> parts = splitPath(subKey);
    if (parts.empty())
        return kErrorAccessDenied;
    Node* parent = parentOfLast(*node, parts);
    // Erasing the entry frees the whole branch with its values, as each node owns its children. A
    // missing parent and a missing last key give the same error.
    if (!parent || parent->subkeys.erase(fold(parts.back())) == 0)
        return kErrorFileNotFound;
    return save(*handle->hive);
}

int32_t RegistryModel::enumKey(RegKey key, uint32_t index, std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Handle* handle = nullptr;
    Node* node = nullptr;
    const int32_t code = nodeOf(key, handle, node);
    if (code != kSuccess)
        return code;
    if (index >= node->subkeys.size())
        return kErrorNoMoreItems;
    // The order is that of the folded names. An index is only a position, so adding or deleting
    // keys between calls shifts the ones after it.
    auto it = node->subkeys.begin();
    std::advance(it, index);
    name = it->second->name;
    return kSuccess;
}

int32_t RegistryModel::checkLoad(RegKey root, const std::u16string& name)
{
    if (root != kHkeyLocalMachine && root != kHkeyUsers)
        return kErrorInvalidParameter;
    if (name.empty() || splitPath(name).size() != 1)
        return kErrorInvalidParameter;
    if (geteuid() != 0)
        return kErrorPrivilegeNotHeld;
    if (mounted(root, name))
        return kErrorAlreadyExists;
    return kSuccess;
}

// Checks first, so a bad name or missing privilege is reported before the path is touched. The
// overload it calls locks m_mutex again, which works because the mutex is recursive.
int32_t RegistryModel::loadKey(RegKey root, const std::u16string& name, const std::string& file)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int32_t code = checkLoad(root, name);
    if (code != kSuccess)
        return code;
    const FileDescriptor folder(open(folderPath(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return fromErrno(errno);
    return loadKey(root, name, folder.get(), baseName(file));
}

int32_t RegistryModel::loadKey(RegKey root, const std::u16string& name, int folder,
                               const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int32_t code = checkLoad(root, name);
    if (code != kSuccess)
        return code;
    // The name must be a plain entry of the given folder; a slash or ".." would lead out of it.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos)
        return kErrorInvalidParameter;
    auto hive = std::make_shared<Hive>();
    hive->file = fileName;
    hive->name = fileName;
    hive->foreign = true;
    // The hive keeps its own duplicate, so the caller remains free to close the folder it passed
    // in.
    hive->folder.reset(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    struct stat info
    {
    };
    if (!hive->folder || !statHive(*hive, hive->folder.get(), info))
        return fromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return kErrorAccessDenied;
    // One file must not back two hives, since each would save its own tree over the other's
    // changes. Comparing device and inode finds the same file under another path or hard link too.
    std::vector<std::shared_ptr<Hive>> inUse = {m_machine, m_user};
    for (const auto& mount : m_machineMounts)
        inUse.push_back(mount.second);
    for (const auto& mount : m_userMounts)
        inUse.push_back(mount.second);
    for (const auto& other : inUse) {
        const FileDescriptor otherFolder = openFolder(*other, false);
        struct stat otherInfo
        {
        };
        if (otherFolder && statHive(*other, otherFolder.get(), otherInfo) &&
            otherInfo.st_dev == info.st_dev && otherInfo.st_ino == info.st_ino)
            return kErrorSharingViolation;
    }
    hive->owner = info.st_uid;
    hive->group = info.st_gid;
    // Reads the file before mounting, so a corrupt or unreadable hive leaves the mount table
    // unchanged.
    code = refresh(*hive);
    if (code != kSuccess)
        return code;
    (root == kHkeyUsers ? m_userMounts : m_machineMounts)[fold(name)] = hive;
    return kSuccess;
}

// Writes nothing, because each change was saved when it was made.
int32_t RegistryModel::unloadKey(RegKey root, const std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto& mounts = root == kHkeyUsers ? m_userMounts : m_machineMounts;
    const auto it = mounts.find(fold(name));
    if (it == mounts.end())
        return kErrorFileNotFound;
    // Keys still open below the hive go stale with it.
    for (auto handle = m_handles.begin(); handle != m_handles.end();) {
        // Handles share ownership of the hive, so one left behind would keep it alive and usable.
        // They are removed before the mount entry, as the comparison still needs it.
        if (handle->second.hive == it->second)
            handle = m_handles.erase(handle);
        else
            ++handle;
    }
    mounts.erase(it);
    return kSuccess;
}

} // namespace Platform
