#include "gestures/config/GestureToActionStorage.h"

#include "app/PropertyAccessors.h"
#include "core/BoundedFileReader.h"
#include "core/Log.h"
#include "gestures/config/GestureToActionConfigRestorer.h"
#include "gestures/config/SafeFileReplacer.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

// A value with the characters that would end it or start a reference
// written as references, and so are '>' (text may not hold "]]>") and the
// tab, line feed and carriage return, which the reader would turn into
// blanks in an attribute and a carriage return into a line feed in text;
// the reader decodes them.
void appendEscaped(std::string& out, const std::string& value)
{
    std::string::size_type from = 0;
    for (std::string::size_type at = 0; at < value.size(); ++at) {
        const char* reference = nullptr;
        switch (value[at]) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '\t':
            reference = "&#9;";
            break;
        case '\n':
            reference = "&#10;";
            break;
        case '\r':
            reference = "&#13;";
            break;
        default:
            continue;
        }
        out.append(value, from, at - from);
        out += reference;
        from = at + 1;
    }
    out.append(value, from, std::string::npos);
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
// The reader is iterative and the depth is counted as it reads: an element
// deeper than maxDepth ends the reading before the tree, which is built and
// freed recursively, gets deeper. A document type declaration is refused:
// the program never writes one, and the entities it could declare would
// expand far beyond the file's size. Throws the message text.
Tree readTree(const std::string& bytes, int maxDepth, const std::string& fileName)
{
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Names are kept as written, prefix and all.
    reader.setNamespaceProcessing(false);
    Tree document;
    std::vector<Tree*> open{&document};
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
                                                    Tree(attribute.value().toString().toStdString())));
            }
            open.push_back(&element);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            open.back()->data() += reader.text().toString().toStdString();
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
    const Tree document = readTree(bytes, kMaxNestingDepth, fileName);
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
