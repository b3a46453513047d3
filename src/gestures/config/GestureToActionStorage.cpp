#include "gestures/config/GestureToActionStorage.h"

#include "app/PropertyAccessors.h"
#include "core/BoundedFileReader.h"
#include "core/Log.h"
#include "gestures/config/GestureToActionConfigRestorer.h"
#include "gestures/config/SafeFileReplacer.h"

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringView>
#include <QXmlStreamReader>

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Receiver {

namespace {

const char* const kConfigFolderSetting = "Gestures.Configuration.ConfigFilePath";
const char* const kLimitFailure = "GestureToActionStorage::readConfigFile - the config file ";
const char* const kPopulateFailure =
    "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. ";

typedef boost::property_tree::ptree Tree;

// The base of per-user configuration: $XDG_CONFIG_HOME, else $HOME/.config,
// else nothing.
std::string userConfigBase()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::string(home) + "/.config";
    return std::string();
}

// A key as written: "0x" and the unsigned 32-bit value in lower-case hex.
void appendHexKey(std::string& out, int32_t key)
{
    static const char digits[] = "0123456789abcdef";
    uint32_t value = static_cast<uint32_t>(key);
    char text[8];
    int length = 0;
    do {
        text[length++] = digits[value & 0xfu];
        value >>= 4;
    } while (value != 0);
    out += "0x";
    while (length > 0)
        out += text[--length];
}

void appendDecimal(std::string& out, int32_t value)
{
    char text[16];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

// Blanks skipped, an optional "0x", then hex digits of either case up to the
// first character that cannot continue the number; no digits read as 0.
int32_t readHexKey(const std::string& text)
{
    std::string::size_type at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
        at += 2;
    uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return static_cast<int32_t>(value);
}

// Characters that XML 1.0 cannot carry, not even as references: the C0
// controls other than the tab, line feed and carriage return, and U+FFFE
// and U+FFFF. Files of earlier builds hold the controls raw.
bool isUncarried(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff;
}

// Between the reader's first pass and Qt's reader a character XML cannot
// carry stands in as two private-use characters: kStandInMark, then
// kStandInBase plus its low byte. The mark itself, when a value holds it,
// stands in as two marks, so that every value reads back as it was.
constexpr char16_t kStandInMark = 0xe000;
constexpr char16_t kStandInBase = 0xe100;

// The code point of the UTF-8 sequence at `at` and its length; 0 when no
// well-formed sequence starts there (a stray byte, an overlong form, a
// surrogate, beyond U+10FFFF or cut short).
std::size_t utf8Sequence(const std::string& text, std::size_t at, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0fu;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07u;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3fu);
    }
    return length;
}

// A value with the characters that would end it or start a reference
// written as references, and so are '>' (text may not hold "]]>"), the tab,
// line feed and carriage return, which the reader would turn into blanks in
// an attribute and a carriage return into a line feed in text, and the
// characters XML cannot carry (isUncarried), which only this program's
// reader takes as references. A byte that starts no UTF-8 sequence is
// written as the character it is in Latin-1, so the file stays UTF-8 and the
// reader does not take the whole file for Latin-1.
void appendEscaped(std::string& out, const std::string& value)
{
    std::string::size_type from = 0;
    const auto appendReference = [&](std::string::size_type at, std::string::size_type length,
                                     const char* reference, char32_t codePoint) {
        out.append(value, from, at - from);
        if (reference != nullptr) {
            out += reference;
        } else {
            out += "&#";
            appendDecimal(out, static_cast<int32_t>(codePoint));
            out += ';';
        }
        from = at + length;
    };
    for (std::string::size_type at = 0; at < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[at]);
        if (c >= 0x80) {
            char32_t codePoint = 0;
            const std::size_t length = utf8Sequence(value, at, codePoint);
            if (length == 0)
                appendReference(at, 1, nullptr, c);
            else if (isUncarried(codePoint))
                appendReference(at, length, nullptr, codePoint);
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
        case '&':
            appendReference(at, 1, "&amp;", 0);
            break;
        case '<':
            appendReference(at, 1, "&lt;", 0);
            break;
        case '"':
            appendReference(at, 1, "&quot;", 0);
            break;
        case '>':
            appendReference(at, 1, "&gt;", 0);
            break;
        default:
            if (c < 0x20)
                appendReference(at, 1, nullptr, c);
            break;
        }
        ++at;
    }
    out.append(value, from, std::string::npos);
}

// The file's bytes as text: UTF-8, or the encoding a UTF-16 or UTF-32
// byte-order mark names; bytes that are not well-formed UTF-8 are Latin-1,
// as earlier builds, which kept the bytes as they were, wrote them. An
// encoding in the XML declaration is not looked at (Qt's reader given text
// does not either).
QString decodedText(const std::string& bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(view);
    if (marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        const QString text = decoder(view);
        if (!decoder.hasError())
            return text;
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(view);
    if (!utf8.hasError())
        return text;
    const bool utf8Mark = bytes.compare(0, 3, "\xef\xbb\xbf") == 0;
    return QString::fromLatin1(view.sliced(utf8Mark ? 3 : 0));
}

// The text as Qt's reader is given it. Files of earlier builds hold what
// XML refuses but their reader took: control characters raw or as
// references (see isUncarried), and a raw tab, line feed or carriage return
// in an attribute value, which that reader kept as it was and XML turns into
// a blank. Each such character is given as its stand-in (kStandInMark), and
// the whitespace in attribute values as a reference; standInsResolved turns
// the values back. Markup is told apart as Qt's reader does: comments,
// processing instructions and text sections hold no references, tags hold
// attribute values in quotes. A declaration ("<!DOCTYPE") ends the work:
// the reader refuses the file there.
//
// Qt's reader checks each attribute of an element against every other one,
// so the attributes of one start tag are counted here first, and a tag
// with more than maxAttributes ends the reading: the message is thrown.
QString preparedText(const QString& text, int maxAttributes, const std::string& fileName)
{
    const QStringView in(text);
    const qsizetype size = in.size();
    QString out;
    out.reserve(size + size / 16);
    const auto appendStandIn = [&out](char32_t c) {
        out += QChar(kStandInMark);
        out += QChar(c == kStandInMark ? kStandInMark : static_cast<char16_t>(kStandInBase + (c & 0xffu)));
    };
    const auto needsStandIn = [](char16_t c) { return c == kStandInMark || isUncarried(c); };
    // Copies the characters from `at` as they are, up to `end` or the first
    // that needs a stand-in or that `stops` names.
    const auto copyRun = [&](qsizetype& at, qsizetype end, auto stops) {
        const qsizetype from = at;
        while (at < end && !stops(in[at].unicode()) && !needsStandIn(in[at].unicode()))
            ++at;
        out += in.sliced(from, at - from);
    };
    const auto noStop = [](char16_t) { return false; };
    const auto appendRawUpTo = [&](qsizetype& at, qsizetype end) {
        while (at < end) {
            copyRun(at, end, noStop);
            if (at < end)
                appendStandIn(in[at++].unicode());
        }
    };
    // The characters up to and past `closing`, or to the end.
    const auto appendRawPast = [&](qsizetype& at, QStringView closing) {
        const qsizetype found = in.indexOf(closing, at);
        appendRawUpTo(at, found < 0 ? size : found + closing.size());
    };
    // A character reference at `at` ('&') to a character with a stand-in
    // is given as the stand-in; anything else is copied.
    const auto appendReference = [&](qsizetype& at) {
        qsizetype next = at + 1;
        char32_t value = 0;
        bool digits = false;
        if (next < size && in[next] == u'#') {
            ++next;
            const bool hex = next < size && in[next] == u'x';
            if (hex)
                ++next;
            for (; next < size && value <= 0x10ffff; ++next) {
                const char16_t c = in[next].unicode();
                int digit = -1;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    digit = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    digit = c - u'A' + 10;
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                digits = true;
            }
        }
        if (digits && next < size && in[next] == u';' && (value == kStandInMark || isUncarried(value))) {
            appendStandIn(value);
            at = next + 1;
            return;
        }
        out += in[at++];
    };
    qsizetype at = 0;
    while (at < size) {
        copyRun(at, size, [](char16_t c) { return c == u'<' || c == u'&'; });
        if (at == size)
            break;
        const char16_t c = in[at].unicode();
        if (c == u'&') {
            appendReference(at);
            continue;
        }
        if (c != u'<') {
            appendStandIn(c);
            ++at;
            continue;
        }
        const QStringView rest = in.sliced(at);
        if (rest.startsWith(u"<!--")) {
            appendRawPast(at, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            appendRawPast(at, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            appendRawPast(at, u"?>");
        } else if (rest.startsWith(u"<!")) {
            appendRawUpTo(at, size);
        } else if (rest.startsWith(u"</")) {
            appendRawPast(at, u">");
        } else {
            // A start tag: each attribute has one quoted value.
            int attributes = 0;
            out += in[at++];
            while (at < size) {
                copyRun(at, size, [](char16_t t) { return t == u'>' || t == u'"' || t == u'\''; });
                if (at == size)
                    break;
                const char16_t quote = in[at].unicode();
                if (quote == u'>') {
                    out += in[at++];
                    break;
                }
                if (quote != u'"' && quote != u'\'') {
                    appendStandIn(quote);
                    ++at;
                    continue;
                }
                if (++attributes > maxAttributes) {
                    const std::string message = std::string(kLimitFailure) + fileName +
                                                "has an element with more than " +
                                                std::to_string(maxAttributes) + " attributes";
                    QX_LOG_ERROR(message);
                    throw message;
                }
                out += in[at++];
                while (at < size) {
                    copyRun(at, size, [quote](char16_t v) {
                        return v == quote || v == u'&' || v == u'\t' || v == u'\n' || v == u'\r';
                    });
                    if (at == size)
                        break;
                    const char16_t v = in[at].unicode();
                    if (v == quote) {
                        out += in[at++];
                        break;
                    }
                    if (v == u'&') {
                        appendReference(at);
                        continue;
                    }
                    if (v == u'\t')
                        out += u"&#9;";
                    else if (v == u'\n')
                        out += u"&#10;";
                    else if (v == u'\r')
                        out += u"&#13;";
                    else
                        appendStandIn(v);
                    ++at;
                }
            }
        }
    }
    return out;
}

// A value read by Qt's reader with its stand-ins (preparedText) turned back
// into the characters they stand for, as UTF-8.
std::string standInsResolved(QStringView value)
{
    if (!value.contains(QChar(kStandInMark)))
        return value.toString().toStdString();
    QString resolved;
    resolved.reserve(value.size());
    for (qsizetype at = 0; at < value.size(); ++at) {
        const char16_t c = value[at].unicode();
        if (c == kStandInMark && at + 1 < value.size()) {
            const char16_t next = value[at + 1].unicode();
            if (next == kStandInMark) {
                resolved += QChar(kStandInMark);
                ++at;
                continue;
            }
            const char16_t low = static_cast<char16_t>(next - kStandInBase);
            if (next >= kStandInBase && (low < 0x20 || low == 0xfe || low == 0xff)) {
                resolved += QChar(low < 0x20 ? low : static_cast<char16_t>(0xff00 | low));
                ++at;
                continue;
            }
        }
        resolved += QChar(c);
    }
    return resolved.toStdString();
}

// A value converted by PropertyTree's own translator; a failure is logged
// and thrown with the value's text. The type is named in the message as
// written in the source, the same with every compiler.
template <typename T> T convertValue(const Tree& node, const char* typeName)
{
    const boost::optional<T> value = node.get_value_optional<T>();
    if (!value) {
        const std::string message = std::string(kPopulateFailure) +
                                    "Bad data exception: conversion of data to type \"" + typeName +
                                    "\" failed. Wrong value: " + node.data();
        QX_LOG_ERROR(message);
        throw message;
    }
    return *value;
}

// The document as a tree: an element is a child under its name, its
// attributes children of a first child "<xmlattr>", its text and text
// sections its data; comments and processing instructions are left out.
// The bytes are decoded (decodedText) and prepared (preparedText) first,
// which counts the attributes of each element. The reader is iterative and
// the depth is counted as it reads: an element deeper than maxDepth ends the
// reading before the tree, which is built and freed recursively, gets
// deeper. A document type declaration is refused: the program never writes
// one, and the entities it could declare would expand far beyond the file's
// size. Throws the message text.
Tree readTree(const std::string& bytes, int maxDepth, int maxAttributes, const std::string& fileName)
{
    QXmlStreamReader reader(preparedText(decodedText(bytes), maxAttributes, fileName));
    // Names are kept as written, prefix and all.
    reader.setNamespaceProcessing(false);
    Tree document;
    std::vector<Tree*> open{&document};
    // The text of each open element, resolved when it ends.
    std::vector<QString> texts(1);
    const auto parseFailure = [&reader](const QString& what) {
        std::string text = what.toStdString();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        const std::string message = "GestureToActionStorage::readConfigFile - could not parse the config file. " +
                                    text + ". Line: " + std::to_string(reader.lineNumber());
        QX_LOG_ERROR(message);
        return message;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (static_cast<int>(open.size()) > maxDepth) {
                const std::string message = std::string(kLimitFailure) + fileName + "nests elements deeper than " +
                                            std::to_string(maxDepth) + " levels";
                QX_LOG_ERROR(message);
                throw message;
            }
            Tree& element =
                open.back()->push_back(Tree::value_type(reader.qualifiedName().toString().toStdString(), Tree()))
                    ->second;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.isEmpty()) {
                Tree& list = element.push_back(Tree::value_type("<xmlattr>", Tree()))->second;
                for (const QXmlStreamAttribute& attribute : attributes)
                    list.push_back(Tree::value_type(attribute.qualifiedName().toString().toStdString(),
                                                    Tree(standInsResolved(attribute.value()))));
            }
            open.push_back(&element);
            texts.emplace_back();
            break;
        }
        case QXmlStreamReader::EndElement:
            open.back()->data() = standInsResolved(texts.back());
            open.pop_back();
            texts.pop_back();
            break;
        case QXmlStreamReader::Characters:
            texts.back() += reader.text();
            break;
        case QXmlStreamReader::DTD:
            throw parseFailure(QStringLiteral("A document type declaration is not accepted"));
        case QXmlStreamReader::EntityReference:
            throw parseFailure(QStringLiteral("The entity \"%1\" is not known").arg(reader.name()));
        default:
            break;
        }
    }
    if (reader.hasError())
        throw parseFailure(reader.errorString());
    return document;
}

GestureToActionStorage::Gestures readGestures(const Tree& document)
{
    GestureToActionStorage::Gestures gestures;
    for (const Tree::value_type& entry : document.get_child("GestureToActionConfig.GestureList")) {
        if (entry.first != "Gesture")
            continue;
        Gesture gesture;
        gesture.name = entry.second.get_child("Name").data();
        gesture.type = entry.second.get_child("Type").data();
        gesture.numberOfFingers =
            convertValue<int32_t>(entry.second.get_child("<xmlattr>.NumberOfFingers"), "int");
        gestures.push_back(std::move(gesture));
    }
    return gestures;
}

GestureToActionStorage::Actions readActions(const Tree& document)
{
    GestureToActionStorage::Actions actions;
    for (const Tree::value_type& entry : document.get_child("GestureToActionConfig.ActionList")) {
        if (entry.first != "Action")
            continue;
        Action action;
        action.name = entry.second.get_child("Name").data();
        action.isToggleable = convertValue<bool>(entry.second.get_child("IsToggleable"), "bool");
        for (const Tree::value_type& event : entry.second.get_child("EventSequence")) {
            if (event.first != "Event")
                continue;
            ActionEvent actionEvent;
            if (const boost::optional<const Tree&> key = event.second.get_child_optional("<xmlattr>.Key"))
                actionEvent.key = readHexKey(key->data());
            if (const boost::optional<const Tree&> state = event.second.get_child_optional("<xmlattr>.State"))
                actionEvent.state = state->data();
            action.eventSequence.push_back(std::move(actionEvent));
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

GestureToActionStorage::Mappings readMappings(const Tree& document)
{
    GestureToActionStorage::Mappings mappings;
    for (const Tree::value_type& entry :
         document.get_child("GestureToActionConfig.GestureToActionMappingList")) {
        if (entry.first != "GestureToActionMapping")
            continue;
        // The first mapping of a gesture stays.
        mappings.emplace(entry.second.get_child("GestureName").data(),
                         entry.second.get_child("ActionName").data());
    }
    return mappings;
}

} // namespace

GestureToActionStorage::GestureToActionStorage()
    : m_fileName("GestureToActionConfig.xml"), m_defaultFileName("DefaultGestureToActionConfig.xml")
{
    QX_LOG_DEBUG("GestureToActionStorage - ctor ");
    const std::string base = userConfigBase();
    if (base.empty()) {
        QX_LOG_WARN(
            "GestureToActionStorage - ctor - neither XDG_CONFIG_HOME nor HOME is set: no configuration "
            "folder");
        return;
    }
    std::string directory = base;
    if (directory.back() != '/')
        directory += '/';
    // The setting is a part below the base: a leading separator would make
    // it replace the base.
    std::string relative = getStringProperty(kConfigFolderSetting);
    const std::string::size_type first = relative.find_first_not_of('/');
    if (first != 0 && !relative.empty()) {
        QX_LOG_WARN("GestureToActionStorage - ctor - leading separators of " << kConfigFolderSetting << " \""
                                                                             << relative << "\" are dropped");
        relative = first == std::string::npos ? std::string() : relative.substr(first);
    }
    directory += relative;
    m_configDirectory = directory;
}

GestureToActionStorage::~GestureToActionStorage()
{
    QX_LOG_DEBUG("GestureToActionStorage - dtor ");
}

std::filesystem::path GestureToActionStorage::configDirectory() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_configDirectory;
}

std::string GestureToActionStorage::configFilePath() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (m_configDirectory.empty())
        return m_fileName + " (neither XDG_CONFIG_HOME nor HOME is set)";
    return m_configDirectory.string() + "/" + m_fileName;
}

void GestureToActionStorage::readConfigFile(Gestures& gestures, Actions& actions, Mappings& mappings)
{
    QX_LOG_DEBUG("GestureToActionStorage::readConfigFile");
    const std::string path = configFilePath();
    std::string bytes;
    std::string reason;
    Utilities::BoundedFileReader::Result result = Utilities::BoundedFileReader::Missing;
    if (!configDirectory().empty())
        result = Utilities::BoundedFileReader::read(path, kMaxFileSize, bytes, reason);
    if (result == Utilities::BoundedFileReader::Missing) {
        const std::string message =
            "GestureToActionStorage::readConfigFile - XML config file not found at " + path;
        QX_LOG_ERROR(message);
        throw message;
    }
    if (result != Utilities::BoundedFileReader::Read) {
        const std::string message = std::string(kLimitFailure) + path + " is " +
                                    (result == Utilities::BoundedFileReader::Failed ? "not readable: " : "") +
                                    Utilities::BoundedFileReader::describe(result, kMaxFileSize, reason);
        QX_LOG_ERROR(message);
        throw message;
    }
    readDocument(bytes, path + " ", gestures, actions, mappings);
}

void GestureToActionStorage::readConfigStream(std::istream& in, Gestures& gestures, Actions& actions,
                                              Mappings& mappings)
{
    // Read whole before parsing, at most one byte over the limit.
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= kMaxFileSize && in.read(buffer, sizeof buffer).gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    readDocument(bytes, std::string(), gestures, actions, mappings);
}

void GestureToActionStorage::readDocument(const std::string& bytes, const std::string& fileName,
                                          Gestures& gestures, Actions& actions, Mappings& mappings)
{
    // The size limit holds before the XML reader sees the bytes.
    if (bytes.size() > kMaxFileSize) {
        const std::string message = std::string(kLimitFailure) + fileName + "is larger than " +
                                    Utilities::BoundedFileReader::sizeText(kMaxFileSize);
        QX_LOG_ERROR(message);
        throw message;
    }
    const Tree document = readTree(bytes, kMaxNestingDepth, kMaxAttributesPerElement, fileName);
    QX_LOG_DEBUG("GestureToActionStorage::populateListsFromPropertyTree");
    std::unique_lock<std::shared_mutex> lock(m_lock);
    try {
        gestures = readGestures(document);
        actions = readActions(document);
        mappings = readMappings(document);
    } catch (const boost::property_tree::ptree_bad_path& e) {
        throw std::string(kPopulateFailure) + "Bad path exception:" + e.what();
    }
}

void GestureToActionStorage::composeLocked(const Gestures& gestures, const Actions& actions,
                                           const Mappings& mappings)
{
    std::string& out = m_document;
    out.clear();
    out += "<?xml version=\"1.0\"?>\n<GestureToActionConfig>\n\t<GestureList>\n";
    for (const Gesture& gesture : gestures) {
        out += "\t\t<Gesture NumberOfFingers=\"";
        appendDecimal(out, gesture.numberOfFingers);
        out += "\">\n\t\t\t<Name>";
        appendEscaped(out, gesture.name);
        out += "</Name>\n\t\t\t<Type>";
        appendEscaped(out, gesture.type);
        out += "</Type>\n\t\t</Gesture>\n";
    }
    out += "\t</GestureList>\n\t<ActionList>\n";
    for (const Action& action : actions) {
        out += "\t\t<Action>\n\t\t\t<Name>";
        appendEscaped(out, action.name);
        out += action.isToggleable ? "</Name>\n\t\t\t<IsToggleable>1</IsToggleable>\n\t\t\t<EventSequence>\n"
                                   : "</Name>\n\t\t\t<IsToggleable>0</IsToggleable>\n\t\t\t<EventSequence>\n";
        for (const ActionEvent& event : action.eventSequence) {
            out += "\t\t\t\t<Event Key=\"";
            appendHexKey(out, event.key);
            out += "\" State=\"";
            appendEscaped(out, event.state);
            out += "\"></Event>\n";
        }
        out += "\t\t\t</EventSequence>\n\t\t</Action>\n";
    }
    out += "\t</ActionList>\n\t<GestureToActionMappingList>\n";
    for (const Mappings::value_type& mapping : mappings) {
        out += "\t\t<GestureToActionMapping>\n\t\t\t<GestureName>";
        appendEscaped(out, mapping.first);
        out += "</GestureName>\n\t\t\t<ActionName>";
        appendEscaped(out, mapping.second);
        out += "</ActionName>\n\t\t</GestureToActionMapping>\n";
    }
    out += "\t</GestureToActionMappingList>\n</GestureToActionConfig>\n";
}

std::string GestureToActionStorage::composeDocument(const Gestures& gestures, const Actions& actions,
                                                    const Mappings& mappings)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    composeLocked(gestures, actions, mappings);
    return m_document;
}

void GestureToActionStorage::writeConfigFile(const Gestures& gestures, const Actions& actions,
                                             const Mappings& mappings)
{
    QX_LOG_DEBUG("GestureToActionStorage::writeConfigFile");
    const std::string path = configFilePath();
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (m_configDirectory.empty()) {
        QX_LOG_ERROR("GestureToActionStorage::writeConfigFile - could not write XML config file at " << path);
        return;
    }
    composeLocked(gestures, actions, mappings);
    std::string failedStep;
    if (!SafeFileReplacer::replace(path, m_document, failedStep)) {
        QX_LOG_ERROR("GestureToActionStorage::writeConfigFile - could not write XML config file at "
                     << path << ": " << failedStep);
    }
}

void GestureToActionStorage::resetMappingsToDefaults(Gestures& gestures, Actions& actions, Mappings& mappings)
{
    QX_LOG_INFO("GestureToActionStorage::resetMappingsToDefaults");
    std::filesystem::path directory;
    std::string fileName;
    std::string defaultFileName;
    std::string programDirectory;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        directory = m_configDirectory;
        fileName = m_fileName;
        defaultFileName = m_defaultFileName;
        programDirectory = m_programDirectory;
    }
    GestureToActionConfigRestorer restorer(programDirectory);
    restorer.restoreDefaultConfigFile(directory, fileName, defaultFileName);
    try {
        readConfigFile(gestures, actions, mappings);
    } catch (const std::string& message) {
        QX_LOG_DEBUG(
            "GestureToActionStorage::resetMappingsToDefaults - Could not reset mappings to defaults. No "
            "mapping will be available. "
            << message);
    }
}

void GestureToActionStorage::setConfigFilePath(const std::string& directory)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_configDirectory = directory;
}

void GestureToActionStorage::setConfigFileName(const std::string& fileName)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_fileName = fileName;
}

void GestureToActionStorage::setDefaultConfigFileName(const std::string& defaultFileName)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_defaultFileName = defaultFileName;
}

void GestureToActionStorage::setProgramDirectory(const std::string& directory)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_programDirectory = directory;
}

} // namespace Receiver
