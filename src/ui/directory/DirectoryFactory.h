#pragma once
// Picks the process's directory of Senders from the command line: with
// "-directory" the directory file (the one WindowsFileDirectory of the
// process, made on first use and never deleted), otherwise the enterprise
// directory client (EsDirectory::instance(), ended by the program's
// shutdown). Callers ask only when "-directory" or "-esdir" was given.
namespace Receiver {

class Directory;

class DirectoryFactory
{
public:
    virtual ~DirectoryFactory();

    // The one factory of the process, made on first use and never deleted.
    static DirectoryFactory* instance();

    // The process-wide directory.
    virtual Directory* create();

protected:
    DirectoryFactory();
};

} // namespace Receiver
