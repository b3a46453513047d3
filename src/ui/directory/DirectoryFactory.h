#pragma once
// Picks the process's directory of Senders from the command line: with
// "-directory" the directory file (the one WindowsFileDirectory of the
// process, made on first use and never deleted). Callers ask only when
// "-directory" or "-esdir" was given; this program has no enterprise
// directory client, so "-esdir" gets none (null).
namespace Receiver {

class Directory;

class DirectoryFactory
{
public:
    virtual ~DirectoryFactory();

    // The one factory of the process, made on first use and never deleted.
    static DirectoryFactory* instance();

    // The process-wide directory, or null when there is none.
    virtual Directory* create();

protected:
    DirectoryFactory();
};

} // namespace Receiver
