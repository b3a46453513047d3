#pragma once
// The user's gesture-to-action configuration file "GestureToActionConfig.xml"
// in <$XDG_CONFIG_HOME or $HOME/.config>/<setting
// Gestures.Configuration.ConfigFilePath>: read into the gestures, actions and
// mappings, written back from them, and restored from the default file that
// ships beside the program.
//
// readConfigFile throws its failure as the message text (std::string);
// everything else logs its failures and returns. Writing replaces the file
// through a temporary file and a rename, so a failed write leaves the old
// file as it was. Values are written with &amp;, &lt;, &gt; and &quot; for
// the characters that would otherwise end them, and character references
// for the tab, line feed, carriage return and the characters XML 1.0 cannot
// carry (the other C0 controls, U+FFFE and U+FFFF), which this reader takes
// as earlier readers did. The file is UTF-8; one that is not well-formed
// UTF-8 (written by earlier builds or by hand) is read as Latin-1, and a
// raw tab, line feed or carriage return in one of its attribute values, or a
// raw control character anywhere, is kept as earlier readers kept it.
#include "gestures/Action.h"
#include "gestures/Gesture.h"

#include <cstddef>
#include <filesystem>
#include <istream>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Receiver {

class GestureToActionStorage
{
public:
    typedef std::vector<Gesture> Gestures;
    typedef std::vector<Action> Actions;
    // Gesture name to action name, in byte-wise order of the gesture name.
    typedef std::map<std::string, std::string> Mappings;

    // The limits of a readable file: the file as written is a few KB, and
    // the tree read from it is built and freed recursively, one level of
    // the stack per nested element. The reader counts the depth as it reads
    // and stops at the limit. The program writes at most two attributes on
    // an element; Qt's reader checks each attribute of an element against
    // every other one, so the attributes are counted before it reads.
    static constexpr std::size_t kMaxFileSize = 1024u * 1024u;
    static constexpr int kMaxNestingDepth = 64;
    static constexpr int kMaxAttributesPerElement = 16;

    GestureToActionStorage();
    virtual ~GestureToActionStorage();

    GestureToActionStorage(const GestureToActionStorage&) = delete;
    GestureToActionStorage& operator=(const GestureToActionStorage&) = delete;

    // Throws the message text (std::string) when the file cannot be opened,
    // is no regular file, is over a limit above, is not well-formed, has a
    // document type declaration or misses a required element, or a value
    // does not convert. The collections built before a failure are
    // replaced.
    void readConfigFile(Gestures& gestures, Actions& actions, Mappings& mappings);
    void writeConfigFile(const Gestures& gestures, const Actions& actions, const Mappings& mappings);
    void resetMappingsToDefaults(Gestures& gestures, Actions& actions, Mappings& mappings);

    void setConfigFilePath(const std::string& directory);
    void setConfigFileName(const std::string& fileName);
    void setDefaultConfigFileName(const std::string& defaultFileName);
    // The folder the default file is looked for in; empty (the default) is
    // the folder of the running program.
    void setProgramDirectory(const std::string& directory);

    // The configuration folder; empty when neither XDG_CONFIG_HOME nor HOME
    // is set.
    std::filesystem::path configDirectory() const;
    // The user's file, as used in messages.
    std::string configFilePath() const;

    // The document as read from a stream (steps after opening the file):
    // checked against the limits, parsed and turned into the collections,
    // with readConfigFile's messages.
    void readConfigStream(std::istream& in, Gestures& gestures, Actions& actions, Mappings& mappings);
    // The whole document that writeConfigFile writes for the collections.
    std::string composeDocument(const Gestures& gestures, const Actions& actions, const Mappings& mappings);

private:
    // The limits, then parsing; fileName (with a blank after it, or empty)
    // names the file in the messages.
    void readDocument(const std::string& bytes, const std::string& fileName, Gestures& gestures,
                      Actions& actions, Mappings& mappings);
    void composeLocked(const Gestures& gestures, const Actions& actions, const Mappings& mappings);

    std::filesystem::path m_configDirectory;
    // The document buffer: each write composes the whole document in it.
    std::string m_document;
    mutable std::shared_mutex m_lock;
    std::string m_fileName;
    std::string m_defaultFileName;
    std::string m_programDirectory;
};

} // namespace Receiver
