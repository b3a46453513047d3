/*
 * Reads a library description from line-based text and writes one back in the same form. readFile
 * takes in a whole regular file and hands it to parse, where the first word of a line is its
 * keyword. The order of lines carries the structure: the library line comes first, imports before
 * items, and member lines belong to the item above them, parameters to the method above. The
 * description points into strings owned by the same ComTypeLibText, so it lives only as long as
 * that object. One bad line rejects the whole text.
 */
#include "platform/ComTypeLibText.h"

#include "platform/ComGuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace Platform {

namespace {

struct KindName
{
    TYPEKIND kind;
    const char* name;
};

// Used in both directions: format looks up the name of a kind, parse the kind of a keyword. A kind
// needs an entry here to survive being written and read again.
constexpr KindName kKinds[] = {
    {TKIND_ENUM, "enum"},           {TKIND_RECORD, "record"},   {TKIND_MODULE, "module"},
    {TKIND_INTERFACE, "interface"}, {TKIND_DISPATCH, "dispatch"}, {TKIND_COCLASS, "coclass"},
    {TKIND_ALIAS, "alias"},         {TKIND_UNION, "union"},
};

// Indexed by SYSKIND, so the order must follow the enumeration: SYS_WIN64 is 3 and gives "win64".
constexpr const char* kSystemKinds[] = {"win16", "win32", "mac", "win64"};

const char* kindName(TYPEKIND kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "interface";
}

// Also drops a carriage return, so text with CRLF line ends reads the same. The result points into
// the caller's text.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The next space-separated word of text, removed from it.
std::string_view word(std::string_view& text)
{
    // Trimming what is left lets callers use rest.empty() to mean that the line has ended. On an
    // exhausted text the word is empty, which isName and readNumber refuse.
    text = trim(text);
    const size_t end = text.find_first_of(" \t");
    const std::string_view first = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    text = trim(text);
    return first;
}

bool isName(std::string_view text)
{
    if (text.empty() || text.size() > 256)
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return !(text[0] >= '0' && text[0] <= '9');
}

// Takes decimal digits only, no sign. Ten characters are enough for 4294967295 and keep the sum
// far inside uint64_t, so the limit can be tested once at the end. value is set on success only.
bool readNumber(std::string_view text, uint32_t limit, uint32_t& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > limit)
        return false;
    value = static_cast<uint32_t>(result);
    return true;
}

// Splits at the first dot: "1.2.3" leaves "2.3" as the minor part, which readNumber refuses. Both
// parts are read before either result is written, so a failure leaves them as they were.
bool readVersion(std::string_view text, uint16_t& major, uint16_t& minor)
{
    const size_t dot = text.find('.');
    uint32_t a = 0;
    uint32_t b = 0;
    if (dot == std::string_view::npos || !readNumber(text.substr(0, dot), 0xFFFF, a) ||
        !readNumber(text.substr(dot + 1), 0xFFFF, b))
        return false;
    major = static_cast<uint16_t>(a);
    minor = static_cast<uint16_t>(b);
    return true;
}

} // namespace

// The description holds bare pointers, so m_texts must keep its strings in place as it grows: a
// short string may store its characters inside itself, and they would move with it.
const char* ComTypeLibText::keep(std::string_view text)
{
    m_texts.emplace_back(text);
    return m_texts.back().c_str();
}

// Writes lines in the order parse demands: library, its help, imports, then each item with its
// help straight after it. A member's name goes before its type, since a type may contain spaces
// and has to be the rest of the line.
std::string ComTypeLibText::format(const ComTypeLibDescription& d)
{
    std::ostringstream out;
    // A value beyond the table would read past its end, so it is written as win32.
    const uint32_t system = d.systemKind <= SYS_WIN64 ? d.systemKind : SYS_WIN32;
    out << "library " << d.name << ' ' << d.guid << ' ' << d.majorVersion << '.' << d.minorVersion << ' '
        << d.localeId << ' ' << kSystemKinds[system] << '\n';
    if (d.helpString)
        out << "help " << d.helpString << '\n';
    for (const auto& import : d.imports)
        out << "import " << import.name << ' ' << import.guid << ' ' << import.majorVersion << '.'
            << import.minorVersion << '\n';
    for (const auto& info : d.typeInfos) {
        out << kindName(info.kind) << ' ' << info.name << ' ' << info.guid << ' ' << info.typeFlags << '\n';
        if (info.helpString)
            out << "help " << info.helpString << '\n';
        for (const auto& method : info.methods) {
            out << "method " << method.name << '\n';
            for (const auto& parameter : method.parameters)
                out << (parameter.direction == ComTypeLibDescription::Direction::In ? "in " : "out ")
                    << parameter.name << ' ' << parameter.type << '\n';
        }
        for (const auto& field : info.fields)
            out << "field " << field.name << ' ' << field.type << '\n';
        for (const auto& implemented : info.implemented)
            out << "implements " << implemented.name << (implemented.isDefault ? " default" : "") << '\n';
    }
    return out.str();
}

std::unique_ptr<ComTypeLibText> ComTypeLibText::parse(std::string_view text, std::string* error)
{
    std::unique_ptr<ComTypeLibText> library(new ComTypeLibText());
    // Lines are cut from this copy, so the caller's text need not outlive the call. loadFile
    // compares it to recognize a library it already holds.
    library->m_text = std::string(text);
    ComTypeLibDescription& d = library->m_description;
    bool haveLibrary = false;
    size_t lineNumber = 0;
    std::string problem;
    // The result is false every time, so a rule can report and stop in one statement.
    const auto fail = [&](const char* what) {
        problem = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };

    const auto readLine = [&](std::string_view line) -> bool {
        line = trim(line);
        if (line.empty() || line.front() == '#')
            return true;
        std::string_view rest = line;
        const std::string_view keyword = word(rest);
        if (keyword == "library") {
            if (haveLibrary)
                return fail("a second library");
            const std::string_view name = word(rest);
            const std::string_view guid = word(rest);
            const std::string_view version = word(rest);
            const std::string_view locale = word(rest);
            const std::string_view system = word(rest);
            uint32_t localeId = 0;
            // rest.empty() refuses extra words. The version goes straight into d, which is
            // harmless if a later check fails, since the whole library is then dropped.
            if (!isName(name) || !parseGuid(guid) || !readVersion(version, d.majorVersion, d.minorVersion) ||
                !readNumber(locale, 0xFFFFFFFFu, localeId) || !rest.empty())
                return fail("malformed library line");
            // 4 is one past SYS_WIN64 and marks "no match"; the enumeration has a fixed underlying
            // type, so it can hold the value.
            d.systemKind = static_cast<SYSKIND>(4);
            for (uint32_t k = 0; k < 4; ++k)
                if (system == kSystemKinds[k])
                    d.systemKind = static_cast<SYSKIND>(k);
            if (d.systemKind > SYS_WIN64)
                return fail("unknown system kind");
            d.name = library->keep(name);
            d.guid = library->keep(guid);
            d.localeId = localeId;
            haveLibrary = true;
            return true;
        }
        if (!haveLibrary)
            return fail("the library line must come first");
        if (keyword == "help") {
            if (rest.empty())
                return fail("empty help text");
            const char* help = library->keep(rest);
            // Help goes to the latest item, or to the library while there is none. After a method
            // line it still goes to the item, and a second help line replaces the first.
            if (d.typeInfos.empty())
                d.helpString = help;
            else
                d.typeInfos.back().helpString = help;
            return true;
        }
        if (keyword == "import") {
            if (!d.typeInfos.empty())
                return fail("imports must come before the items");
            const std::string_view name = word(rest);
            const std::string_view guid = word(rest);
            ComTypeLibDescription::ImportedLibrary import{nullptr, nullptr, 0, 0};
            if (!isName(name) || !parseGuid(guid) || !readVersion(word(rest), import.majorVersion, import.minorVersion) ||
                !rest.empty())
                return fail("malformed import line");
            import.name = library->keep(name);
            import.guid = library->keep(guid);
            d.imports.push_back(import);
            return true;
        }
        for (const KindName& kind : kKinds) {
            if (keyword != kind.name)
                continue;
            const std::string_view name = word(rest);
            const std::string_view guid = word(rest);
            uint32_t flags = 0;
            // Flags are decimal: 258 is TYPEFLAG_FCANCREATE and TYPEFLAG_FOLEAUTOMATION together
            // (2 + 256).
            if (!isName(name) || !parseGuid(guid) || !readNumber(word(rest), 0xFFFF, flags) || !rest.empty())
                return fail("malformed item line");
            ComTypeLibDescription::TypeInfo info{kind.kind, library->keep(name), library->keep(guid), nullptr,
                                                 static_cast<uint16_t>(flags), {}, {}, {}};
            d.typeInfos.push_back(std::move(info));
            return true;
        }
        if (d.typeInfos.empty())
            return fail("a member line before any item");
        ComTypeLibDescription::TypeInfo& info = d.typeInfos.back();
        if (keyword == "method") {
            const std::string_view name = word(rest);
            if (!isName(name) || !rest.empty() || (info.kind != TKIND_INTERFACE && info.kind != TKIND_DISPATCH))
                return fail("malformed method line");
            info.methods.push_back(ComTypeLibDescription::Method{library->keep(name), {}});
            return true;
        }
        if (keyword == "in" || keyword == "out") {
            const std::string_view name = word(rest);
            // Everything after the name is the type: "in count unsigned long" gives the name
            // "count" and the type "unsigned long". The method must belong to this item; one of an
            // earlier item does not count.
            if (info.methods.empty() || !isName(name) || rest.empty())
                return fail("malformed parameter line");
            info.methods.back().parameters.push_back(ComTypeLibDescription::Parameter{
                keyword == "in" ? ComTypeLibDescription::Direction::In : ComTypeLibDescription::Direction::OutRetval,
                library->keep(rest), library->keep(name)});
            return true;
        }
        if (keyword == "field") {
            const std::string_view name = word(rest);
            if (!isName(name) || rest.empty())
                return fail("malformed field line");
            info.fields.push_back(ComTypeLibDescription::Field{library->keep(rest), library->keep(name)});
            return true;
        }
        if (keyword == "implements") {
            const std::string_view name = word(rest);
            const std::string_view mark = word(rest);
            // Only the word default may follow the name, so a non-empty mark means default below.
            if (info.kind != TKIND_COCLASS || !isName(name) || !(mark.empty() || mark == "default") || !rest.empty())
                return fail("malformed implements line");
            info.implemented.push_back(ComTypeLibDescription::ImplementedInterface{library->keep(name), !mark.empty()});
            return true;
        }
        return fail("unknown line");
    };

    std::string_view remaining = library->m_text;
    while (!remaining.empty() || lineNumber == 0) {
        ++lineNumber;
        const size_t end = remaining.find('\n');
        const std::string_view line = remaining.substr(0, end);
        remaining.remove_prefix(end == std::string_view::npos ? remaining.size() : end + 1);
        // A NUL inside a kept string would end it early for anyone reading it as a C string.
        if (line.find('\0') != std::string_view::npos) {
            fail("a NUL character");
            break;
        }
        if (!readLine(line))
            break;
        if (remaining.empty())
            break;
    }
    // Left for a text that is empty or holds only blank lines and comments.
    if (problem.empty() && !haveLibrary)
        problem = "no library line";
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    return library;
}

std::unique_ptr<ComTypeLibText> ComTypeLibText::readFile(const std::string& path, std::string* error)
{
    const auto failed = [error, &path](const std::string& why) -> std::unique_ptr<ComTypeLibText> {
        if (error)
            *error = path + ": " + why;
        return nullptr;
    };
    // Non-blocking, so that a FIFO or device named here cannot hold the caller.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return failed(std::strerror(errno));
    struct stat info
    {
    };
    std::string text;
    const char* why = nullptr;
    // Asked of the open descriptor and not of the path, so the answer is about the very file that
    // is read below.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (static_cast<uint64_t>(info.st_size) > kMaxFileSize)
        why = "too large";
    else {
        // The byte beyond the limit reveals a file that grew after the size check, as it pushes
        // got over the limit. It also keeps the requested size above zero, so a return of 0 can
        // only mean the end of the file.
        std::vector<char> buffer(kMaxFileSize + 1);
        size_t got = 0;
        for (;;) {
            const ssize_t n = read(file, buffer.data() + got, buffer.size() - got);
            // A signal interrupted the call before any data came, so it is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = "unreadable";
                break;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
            if (got > kMaxFileSize) {
                why = "too large";
                break;
            }
        }
        text.assign(buffer.data(), got);
    }
    // Success and failure both pass here, so the descriptor is closed before an error is reported
    // or the text is parsed.
    close(file);
    if (why)
        return failed(why);
    std::string problem;
    std::unique_ptr<ComTypeLibText> library = parse(text, &problem);
    if (!library)
        return failed(problem);
    return library;
}

} // namespace Platform
