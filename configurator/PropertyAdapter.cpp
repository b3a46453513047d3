/*
 * Keeps a configuration file's settings in three maps: the defaults, the pairs read from the file
 * and the current values. Reading lays the file's pairs over the current values, edits from the
 * pages change only the current map, and saving writes just the differences. Defaults therefore
 * have to be set before the file is read. A missing or empty file can be replaced by the template,
 * which is then read in its place.
 */
#include "configurator/PropertyAdapter.h"

#include "configurator/AtomicFileWriter.h"
#include "configurator/ConfigFileReader.h"
#include "configurator/ConfigFileWriter.h"
#include "configurator/EmptyFileException.h"
#include "configurator/FailedToReadException.h"
#include "configurator/FailedToWriteException.h"
#include "configurator/FileNotFoundException.h"
#include "configurator/PropertyFormatException.h"

namespace ConfigApp {
namespace {

std::string toText(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromText(const std::string& text)
{
    // The length is passed along, so the conversion does not stop at a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PropertyAdapter::PropertyAdapter(const std::string& fileName, QObject* parent)
    : IPropertyAdapter(parent), m_fileName(fileName), m_file(std::make_shared<AtomicFileWriter>())
{
}

PropertyAdapter::~PropertyAdapter() = default;

void PropertyAdapter::setFileWriter(std::shared_ptr<AtomicFileWriter> file)
{
    // A null writer is ignored and the present one stays, so m_file is never null for the writes.
    if (file)
        m_file = std::move(file);
}

bool PropertyAdapter::checkWritable() const
{
    return ConfigFileWriter(m_fileName, m_file).isWritable();
}

void PropertyAdapter::setTemplate(const std::string& text)
{
    m_templateText = text;
}

void PropertyAdapter::setDefault(const std::string& key, const std::string& value)
{
    m_defaultProperties[key] = value;
    // A key the file lacks thus shows its default. Called after a read, this would replace the
    // file's value as shown.
    m_currentProperties[key] = value;
}

void PropertyAdapter::load()
{
    readFile(true);
}

// replaceMissingFile allows one attempt to write the template; the nested call passes false, so
// one load reads the file at most twice.
void PropertyAdapter::readFile(bool replaceMissingFile)
{
    ConfigFileReader reader(m_fileName);
    try {
        reader.read();
    } catch (const FileNotFoundException& e) {
        Q_EMIT error(fromText("Config file '" + m_fileName +
                            "'not found. Using default config file. Exception caught: " + e.what()));
        // A template that still gives no file ends here instead of going round.
        if (replaceMissingFile && !m_templateText.empty() && writeTemplate())
            readFile(false);
        return;
    } catch (const FailedToReadException& e) {
        // The file is there but could not be read: it is left alone, and
        // save reads it again before it writes, so it cannot replace it
        // unread either.
        Q_EMIT error(fromText(std::string(e.what()) + ". The file was left as it was."));
        return;
    } catch (const EmptyFileException& e) {
        Q_EMIT error(fromText("Config file '" + m_fileName +
                            "'is empty. Using default config file. Exception caught: " + e.what()));
        if (replaceMissingFile && !m_templateText.empty() && writeTemplate())
            readFile(false);
        return;
    }
    // The readable pairs are taken over even when other lines failed, so the pages can still show
    // them. Keys absent from the file keep their current value.
    for (const auto& pair : reader.getProperties()) {
        m_fileProperties[pair.first] = pair.second;
        m_currentProperties[pair.first] = pair.second;
    }
    m_hadParseErrors = !reader.getParseErrors().empty();
    if (m_hadParseErrors)
        Q_EMIT error(fromText(reader.describeParseErrors() + " Save will not change the file."));
}

PropertyAdapter::PropertyMap PropertyAdapter::collectSaveProperties() const
{
    PropertyMap changes;
    for (const auto& pair : m_currentProperties) {
        const auto inFile = m_fileProperties.find(pair.first);
        // The file's value decides before the default does. With 5 in the file and a default of 3,
        // setting 3 is a change and is written; otherwise the file would keep 5.
        if (inFile != m_fileProperties.end()) {
            if (inFile->second != pair.second)
                changes.insert(pair);
            continue;
        }
        const auto byDefault = m_defaultProperties.find(pair.first);
        // For a key in neither map, an empty value counts as unchanged and is not written.
        const std::string defaultValue = byDefault == m_defaultProperties.end() ? std::string() : byDefault->second;
        if (pair.second != defaultValue)
            changes.insert(pair);
    }
    return changes;
}

void PropertyAdapter::onUpdatePropertyRequested(QString key)
{
    // Uses find because operator[] would add an entry for an unknown key; such a key is answered
    // with the empty text.
    const auto found = m_currentProperties.find(toText(key));
    Q_EMIT updateProperty(key, found == m_currentProperties.end() ? QString() : fromText(found->second));
}

void PropertyAdapter::onUpdateHotKeyPropertyRequested(QString key)
{
    // Answers from the defaults, not the current values, and leaves the current map untouched.
    const auto found = m_defaultProperties.find(toText(key));
    Q_EMIT updateProperty(key, found == m_defaultProperties.end() ? QString() : fromText(found->second));
}

void PropertyAdapter::onPropertyUpdated(QString key, QString value)
{
    m_currentProperties[toText(key)] = toText(value);
}

bool PropertyAdapter::save()
{
    const PropertyMap changes = collectSaveProperties();
    // A file read with unreadable lines is read again even without changes,
    // so that Save says again why it will not write it.
    if (changes.empty() && !m_hadParseErrors)
        return true;
    try {
        ConfigFileWriter(m_fileName, m_file).writeProperties(changes);
    } catch (const std::exception& e) {
        Q_EMIT error(fromText(e.what()));
        return false;
    }
    // Runs only after the write succeeded: a second save then finds no difference, while a failed
    // one leaves the changes pending.
    for (const auto& pair : changes)
        m_fileProperties[pair.first] = pair.second;
    return true;
}

bool PropertyAdapter::writeTemplate()
{
    try {
        ConfigFileWriter(m_fileName, m_file).writeContent(m_templateText);
    } catch (const FailedToWriteException& e) {
        Q_EMIT error(fromText(e.what()));
        return false;
    }
    return true;
}

void PropertyAdapter::reloadFromTemplate()
{
    // Emptied first, or keys of the old file that the template lacks would remain.
    m_fileProperties.clear();
    m_currentProperties.clear();
    loadDefaults();
    // The template has just been written, so a missing or empty file is only reported here.
    readFile(false);
}

void PropertyAdapter::restoreDefaultConfigFile()
{
    // If the template cannot be written, the maps and the user's edits stay as they are.
    if (writeTemplate())
        reloadFromTemplate();
    Q_EMIT restoreCompleted();
}

} // namespace ConfigApp

#include "moc_PropertyAdapter.cpp"
#include "moc_IPropertyAdapter.cpp"
