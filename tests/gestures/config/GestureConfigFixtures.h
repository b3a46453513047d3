/*
 * Gives each test a private configuration tree and a text form in which results can be compared.
 * ConfigFolders points XDG_CONFIG_HOME into a temporary folder through ScopedEnv, fills the
 * program folder and then makes the storage under test. A test writes or omits the user file, runs
 * the storage, and compares file bytes through readBytes and collections through describe. The
 * environment belongs to the whole process, so a ConfigFolders must stay alive as long as its
 * storage is used, and nested ones must end in reverse order.
 */
#pragma once
// Shared pieces of the gesture configuration tests: a temporary user
// configuration base (XDG_CONFIG_HOME) and program folder holding the
// shipped default file, file helpers, and comparisons of the collections.
#include "gestures/config/GestureToActionStorage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace GestureConfigTest {

using Receiver::Action;
using Receiver::ActionEvent;
using Receiver::Gesture;
using Receiver::GestureToActionStorage;

// Answers an empty string when the file cannot be opened, so a comparison with empty content
// cannot tell a missing file from an empty one.
inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reports no failure and makes no folder: the parent must exist already. The stream closes on
// return, so a reader that follows sees the complete bytes.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The path is a macro set by the build. If that file were unreadable the result would be empty,
// and comparisons with it would mislead.
inline std::string shippedDefault()
{
    return readBytes(QX_TEST_DEFAULT_GESTURE_CONFIG);
}

// Sets an environment variable (or unsets it with nullopt) and puts the old
// value back at the end of the scope.
class ScopedEnv
{
public:
    // Keeps the pointer, not a copy, so the name must outlive the object; the callers pass string
    // literals.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied before the change, because setenv and unsetenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = std::string(old);
        // An empty string still sets the variable, which differs from nullopt: the tests use both
        // cases.
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again rather than left empty.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would put the old value back a second time, possibly over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A temporary XDG_CONFIG_HOME and program folder (with the shipped default
// file unless told otherwise), and a storage made inside them.
class ConfigFolders
{
public:
    // The variable's value is built from m_root, so m_root must stay declared before m_xdg:
    // members are initialised in declaration order, whatever this list says.
    explicit ConfigFolders(bool withDefault = true)
        : m_root(), m_xdg("XDG_CONFIG_HOME", std::string(m_root.path().toStdString()) + "/config")
    {
        // Only the program folder is made here. The user's folder stays absent, so tests can see
        // whether the storage creates it.
        std::filesystem::create_directories(programDirectory());
        if (withDefault)
            writeBytes(programDirectory() / "DefaultGestureToActionConfig.xml", shippedDefault());
        // Made in the body, when XDG_CONFIG_HOME already points into the temporary folder.
        storage = std::make_unique<GestureToActionStorage>();
        storage->setProgramDirectory(programDirectory().string());
    }

    std::filesystem::path root() const { return m_root.path().toStdString(); }
    std::filesystem::path programDirectory() const { return root() / "program"; }
    std::filesystem::path userDirectory() const { return root() / "config" / "Vexholm" / "Qxview Software"; }
    std::filesystem::path userFile() const { return userDirectory() / "GestureToActionConfig.xml"; }
    std::filesystem::path backupFile() const { return userDirectory() / "GestureToActionConfig.xml.bak"; }
    void writeUserFile(const std::string& bytes) const
    {
        // Needed first, since writeBytes does not create folders.
        std::filesystem::create_directories(userDirectory());
        writeBytes(userFile(), bytes);
    }

    std::unique_ptr<GestureToActionStorage> storage;

private:
    // Deletes the whole tree when destroyed, including backups and leftovers of a failed test.
    QTemporaryDir m_root;
    ScopedEnv m_xdg;
};

// The three collections, comparable and printable in failure messages.
struct Collections
{
    GestureToActionStorage::Gestures gestures;
    GestureToActionStorage::Actions actions;
    GestureToActionStorage::Mappings mappings;
};

// Equal text stands for equal collections, so a new field must be printed here or differences in
// it go unnoticed. Brackets make empty names and stray blanks visible, and keys print in decimal:
// 0x11 pressed down gives "17/[Down]".
inline std::string describe(const Collections& c)
{
    std::ostringstream out;
    for (const Gesture& g : c.gestures)
        out << "gesture [" << g.name << "][" << g.type << "][" << g.numberOfFingers << "]\n";
    for (const Action& a : c.actions) {
        out << "action [" << a.name << "] toggle " << a.isToggleable << ":";
        for (const ActionEvent& e : a.eventSequence)
            out << " " << e.key << "/[" << e.state << "]";
        out << "\n";
    }
    for (const auto& m : c.mappings)
        out << "mapping [" << m.first << "] -> [" << m.second << "]\n";
    return out.str();
}

// A sentinel content that no file of the tests holds.
inline Collections sentinel()
{
    // One entry in each collection, so that a clearing or replacing of just one of them shows.
    Collections c;
    c.gestures.push_back(Gesture{"Old gesture", "Tap", 2});
    c.actions.push_back(Action{"Old action", true, {ActionEvent{0x20, "Down"}}});
    c.mappings["Old gesture"] = "Old action";
    return c;
}

// The 27-line example: "3-Finger Tap" mapped to "Copy" (Ctrl+C).
inline Collections copyExample()
{
    Collections c;
    c.gestures.push_back(Gesture{"3-Finger Tap", "Tap", 3});
    // The order of events matters: the modifier goes down first and up last, around the press and
    // release of the other key.
    c.actions.push_back(Action{"Copy",
                               false,
                               {ActionEvent{0x11, "Down"}, ActionEvent{0x43, "Down"}, ActionEvent{0x43, "Up"},
                                ActionEvent{0x11, "Up"}}});
    c.mappings["3-Finger Tap"] = "Copy";
    return c;
}

// Must describe the same content as copyExample, since tests read this text and expect those
// collections. The tests that cut it short also rely on the closing line feed being the last byte
// and the only one the parser can do without.
inline const char* copyExampleDocument()
{
    return "<?xml version=\"1.0\"?>\n"
           "<GestureToActionConfig>\n"
           "\t<GestureList>\n"
           "\t\t<Gesture NumberOfFingers=\"3\">\n"
           "\t\t\t<Name>3-Finger Tap</Name>\n"
           "\t\t\t<Type>Tap</Type>\n"
           "\t\t</Gesture>\n"
           "\t</GestureList>\n"
           "\t<ActionList>\n"
           "\t\t<Action>\n"
           "\t\t\t<Name>Copy</Name>\n"
           "\t\t\t<IsToggleable>0</IsToggleable>\n"
           "\t\t\t<EventSequence>\n"
           "\t\t\t\t<Event Key=\"0x11\" State=\"Down\"></Event>\n"
           "\t\t\t\t<Event Key=\"0x43\" State=\"Down\"></Event>\n"
           "\t\t\t\t<Event Key=\"0x43\" State=\"Up\"></Event>\n"
           "\t\t\t\t<Event Key=\"0x11\" State=\"Up\"></Event>\n"
           "\t\t\t</EventSequence>\n"
           "\t\t</Action>\n"
           "\t</ActionList>\n"
           "\t<GestureToActionMappingList>\n"
           "\t\t<GestureToActionMapping>\n"
           "\t\t\t<GestureName>3-Finger Tap</GestureName>\n"
           "\t\t\t<ActionName>Copy</ActionName>\n"
           "\t\t</GestureToActionMapping>\n"
           "\t</GestureToActionMappingList>\n"
           "</GestureToActionConfig>\n";
}

} // namespace GestureConfigTest
