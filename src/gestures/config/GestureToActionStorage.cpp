#include "gestures/config/GestureToActionStorage.h"

#include "app/PropertyAccessors.h"
#include "core/BoundedFileReader.h"
#include "core/Log.h"
#include "gestures/config/GestureToActionConfigRestorer.h"
#include "gestures/config/SafeFileReplacer.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>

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
// written as references; the reader decodes them.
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

// Whether no element of the bytes lies deeper than maxDepth, counting the
// root element as 1. Read as the XML reader reads them: comments,
// processing instructions and text sections hold no elements, and a quoted
// attribute value may hold '<', '>' and '/'. Other "<!" markup is passed over
// by its first two characters, so that elements inside it count too. Bytes
// the reader refuses end the scan with the depth reached so far: the reader
// stops at the same place.
bool nestingWithin(const std::string& bytes, int maxDepth)
{
    const std::string::size_type end = bytes.size();
    std::string::size_type at = 0;
    int depth = 0;
    // Past the closing text, or the end when there is none.
    const auto skipPast = [&](const char* closing, std::string::size_type from) {
        const std::string::size_type found = bytes.find(closing, from);
        return found == std::string::npos ? end : found + std::char_traits<char>::length(closing);
    };
    while ((at = bytes.find('<', at)) != std::string::npos) {
        if (bytes.compare(at, 4, "<!--") == 0) {
            at = skipPast("-->", at + 4);
        } else if (bytes.compare(at, 9, "<![CDATA[") == 0) {
            at = skipPast("]]>", at + 9);
        } else if (bytes.compare(at, 2, "<?") == 0) {
            at = skipPast("?>", at + 2);
        } else if (bytes.compare(at, 2, "<!") == 0) {
            at += 2;
        } else if (bytes.compare(at, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            at = skipPast(">", at + 2);
        } else {
            // A start tag: to its '>' outside quoted values.
            if (++depth > maxDepth)
                return false;
            char quote = '\0';
            std::string::size_type close = at + 1;
            for (; close < end; ++close) {
                const char c = bytes[close];
                if (quote != '\0') {
                    if (c == quote)
                        quote = '\0';
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (close >= end)
                return true;
            if (bytes[close - 1] == '/')
                --depth;
            at = close + 1;
        }
    }
    return true;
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
    // The limits hold before the XML reader sees the bytes.
    std::string problem;
    if (bytes.size() > kMaxFileSize)
        problem = "is larger than " + Utilities::BoundedFileReader::sizeText(kMaxFileSize);
    else if (!nestingWithin(bytes, kMaxNestingDepth))
        problem = "nests elements deeper than " + std::to_string(kMaxNestingDepth) + " levels";
    if (!problem.empty()) {
        const std::string message = std::string(kLimitFailure) + fileName + problem;
        QX_LOG_ERROR(message);
        throw message;
    }
    std::istringstream in(bytes);
    Tree document;
    try {
        boost::property_tree::read_xml(in, document);
    } catch (const boost::property_tree::xml_parser_error& e) {
        const std::string message =
            "GestureToActionStorage::readConfigFile - could not parse the config file. " + e.message() +
            ". Line: " + std::to_string(e.line());
        QX_LOG_ERROR(message);
        throw message;
    }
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
