#pragma once
// The settings editor's model of a configuration file: the values as shown
// and edited, the default of each key and the pairs read from the file. The
// pages ask for values and report changes through the slots; the adapter
// answers with updateProperty. It loads the file (falling back to the
// built-in template when the file is missing or empty, never when it is there
// but cannot be read), saves the changed keys into it keeping everything
// else, and restores the template.
//
// Keys and values cross to the pages as QString, converted as UTF-8, the
// receiver's encoding. Failures are reported through error(message).
#include "configurator/IPropertyAdapter.h"

#include <QString>

#include <map>
#include <memory>
#include <string>

namespace ConfigApp {

class AtomicFileWriter;

class PropertyAdapter : public IPropertyAdapter
{
    Q_OBJECT
public:
    typedef std::map<std::string, std::string> PropertyMap;

    explicit PropertyAdapter(const std::string& fileName, QObject* parent = nullptr);
    ~PropertyAdapter() override;

    // Whether the file can be written; creates no file.
    bool checkWritable() const;
    void setTemplate(const std::string& text);
    void setDefault(const std::string& key, const std::string& value);
    // Sets the defaults and reads the file.
    void initialize() override = 0;
    // Reads the file into the file's pairs and the current values. A missing
    // or empty file is reported and replaced by the template; a file that is
    // there but cannot be read is reported with the system's reason and left
    // alone; lines that cannot be read are reported, and save then refuses.
    void load();

    // The pairs that save would write: every key whose current value differs
    // from the file's, and every key the file does not hold whose value
    // differs from its default (none counts as the empty text).
    PropertyMap collectSaveProperties() const;

    const std::string& getFileName() const { return m_fileName; }
    const PropertyMap& getCurrentProperties() const { return m_currentProperties; }
    const PropertyMap& getDefaultProperties() const { return m_defaultProperties; }
    const PropertyMap& getFileProperties() const { return m_fileProperties; }

    // The file system steps of every write; tests make them fail.
    void setFileWriter(std::shared_ptr<AtomicFileWriter> file);

public slots:
    void onUpdatePropertyRequested(QString key) override;
    void onUpdateHotKeyPropertyRequested(QString key) override;
    void onPropertyUpdated(QString key, QString value) override;
    // Writes the changed keys; returns whether the file now holds them.
    // On failure error() names the file and the reason, the file stays as it
    // was and the values stay as edited.
    bool save() override;
    // Writes the template over the file and reads it again; emits
    // restoreCompleted in every case.
    void restoreDefaultConfigFile() override;

protected:
    virtual void loadDefaults() = 0;
    // The steps of a restore: the template written (false and error() when
    // that fails), then the maps emptied, the defaults set and the file read.
    bool writeTemplate();
    void reloadFromTemplate();

private:
    void readFile(bool replaceMissingFile);

    std::string m_fileName;
    std::string m_templateText;
    PropertyMap m_currentProperties;
    PropertyMap m_defaultProperties;
    PropertyMap m_fileProperties;
    std::shared_ptr<AtomicFileWriter> m_file;
    bool m_hadParseErrors = false; // the last reading found unreadable lines
};

} // namespace ConfigApp
