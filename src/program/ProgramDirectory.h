#pragma once
// The program's directory of Senders (DirectoryFactory's process-wide one) as
// the start-up and the main window see it. GUI thread only.
//
// Over the enterprise directory client, the one made by create() also serves
// the per-user settings archive with that client, and on its end removes
// that source and ends the client (its session and communicator): the
// start-up lets it go while Ice and the Qt application still run.
#include "app/IDirectory.h"
#include "director/IDirectorySource.h"

#include <memory>

namespace Receiver {

class Directory;

class ProgramDirectory : public IDirectory, public IDirectorySource
{
public:
    // directory: not owned, outlives this. endsEnterpriseClient: this ends
    // the process's enterprise directory client and the settings source.
    explicit ProgramDirectory(Directory* directory, bool endsEnterpriseClient = false);
    ~ProgramDirectory() override;

    // The factory's directory for the command line, or null when there is
    // none. Over the enterprise directory client it installs the settings
    // source and ends the client when it goes.
    static std::shared_ptr<ProgramDirectory> create();
    // The factory's directory for the command line, or null when there is
    // none, for a window that shows it: ends nothing when it goes.
    static std::shared_ptr<ProgramDirectory> view();

    void setDirectory(const QStringList& arguments) override;
    std::vector<std::string> getHostNames() override;
    QString getDirectory() const override;

private:
    Directory* m_directory;
    bool m_endsEnterpriseClient;
};

} // namespace Receiver
