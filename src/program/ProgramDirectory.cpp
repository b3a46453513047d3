/*
 * Wraps the factory's directory and forwards the directory calls to it unchanged. create() and
 * view() differ in one flag: create() sets it when the directory is an EsDirectory, view() leaves
 * it false. The destructor of an object with the flag set takes down the settings source and then
 * the client, so views of the same directory must not be used after that.
 */
#include "program/ProgramDirectory.h"

#include "app/PropertiesArchiveFactory.h"
#include "core/Log.h"
#include "core/QProperty.h"
#include "display/Directory.h"
#include "ui/directory/DirectoryFactory.h"
#include "ui/directory/EsDirectory.h"

namespace Receiver {

ProgramDirectory::ProgramDirectory(Directory* directory, bool endsEnterpriseClient)
    : m_directory(directory), m_endsEnterpriseClient(endsEnterpriseClient)
{
}

ProgramDirectory::~ProgramDirectory()
{
    if (!m_endsEnterpriseClient)
        return;
    // Cleared before the client ends: the installed source calls EsDirectory::instance(), so a
    // settings access in between would reach for a client being deleted.
    PropertiesArchiveFactory<Utilities::QProperty>::setDirectorySettingsSource(nullptr);
    // A destructor is noexcept by default, so an exception escaping from here would terminate the
    // process; it is logged instead.
    try {
        EsDirectory::deleteInstance();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ProgramDirectory::~ProgramDirectory: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ProgramDirectory::~ProgramDirectory: unknown exception");
    }
}

std::shared_ptr<ProgramDirectory> ProgramDirectory::create()
{
    Directory* directory = DirectoryFactory::instance()->create();
    if (!directory)
        return nullptr;
    // The object's real class decides: any other directory installs no source and leaves nothing
    // to end.
    const bool enterprise = dynamic_cast<EsDirectory*>(directory) != nullptr;
    if (enterprise)
        PropertiesArchiveFactory<Utilities::QProperty>::setDirectorySettingsSource(
            []() -> IDirectorySettings* { return EsDirectory::instance(); });
    return std::make_shared<ProgramDirectory>(directory, enterprise);
}

std::shared_ptr<ProgramDirectory> ProgramDirectory::view()
{
    Directory* directory = DirectoryFactory::instance()->create();
    if (!directory)
        return nullptr;
    return std::make_shared<ProgramDirectory>(directory, false);
}

void ProgramDirectory::setDirectory(const QStringList& arguments)
{
    m_directory->setDirectory(arguments);
}

std::vector<std::string> ProgramDirectory::getHostNames()
{
    return m_directory->getHostNames();
}

QString ProgramDirectory::getDirectory() const
{
    return m_directory->getDirectory();
}

} // namespace Receiver
