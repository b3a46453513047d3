#include "program/ProgramDirectory.h"

#include "display/Directory.h"
#include "ui/directory/DirectoryFactory.h"

namespace Receiver {

ProgramDirectory::ProgramDirectory(Directory* directory) : m_directory(directory) {}

ProgramDirectory::~ProgramDirectory() = default;

std::shared_ptr<ProgramDirectory> ProgramDirectory::create()
{
    Directory* directory = DirectoryFactory::instance()->create();
    if (!directory)
        return nullptr;
    return std::make_shared<ProgramDirectory>(directory);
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
