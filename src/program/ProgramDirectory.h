#pragma once
// The program's directory of Senders (DirectoryFactory's process-wide one) as
// the start-up and the main window see it. GUI thread only.
#include "app/IDirectory.h"
#include "director/IDirectorySource.h"

#include <memory>

namespace Receiver {

class Directory;

class ProgramDirectory : public IDirectory, public IDirectorySource
{
public:
    // directory: not owned, outlives this (the factory's never goes).
    explicit ProgramDirectory(Directory* directory);
    ~ProgramDirectory() override;

    // The factory's directory for the command line, or null when there is
    // none.
    static std::shared_ptr<ProgramDirectory> create();

    void setDirectory(const QStringList& arguments) override;
    std::vector<std::string> getHostNames() override;
    QString getDirectory() const override;

private:
    Directory* m_directory;
};

} // namespace Receiver
