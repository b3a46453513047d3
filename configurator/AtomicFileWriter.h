#pragma once
// Replaces a file's content so that a reader sees either the old bytes or the
// new ones: a link is followed to its target (but, as the system does, not
// another user's link in a sticky folder anyone may write to); the bytes go
// into a temporary file in the target's folder with the old file's mode (and
// owner, where the process may set it), are flushed to the disk and renamed
// over the target; then the folder is flushed. On any failure the temporary
// file is removed, the old file stays as it was and FailedToWriteException
// names the file and the system's reason.
//
// The two system steps that tests make fail are virtual.
#include <string>
#include <sys/types.h>

namespace ConfigApp {

class AtomicFileWriter
{
public:
    AtomicFileWriter();
    virtual ~AtomicFileWriter();

    void write(const std::string& fileName, const std::string& bytes);

    // Whether write could replace the file: the target's folder lets us make
    // a file and rename it, an existing target is writable, and no link on
    // the way is one write refuses to follow. Makes no file.
    bool canWrite(const std::string& fileName) const;

    // The file a name leads to through its chain of links; the name itself
    // when it is no link. Raises FailedToWriteException, naming the link,
    // when a link of the chain lies in a sticky folder that anyone may write
    // to and belongs neither to the one who saves nor to the folder's owner.
    static std::string resolveLinks(const std::string& fileName);

protected:
    // write(2) and rename(2): -1 with errno set on failure.
    virtual ssize_t writeSome(int fd, const char* data, std::size_t size);
    virtual int renameFile(const char* from, const char* to);
};

} // namespace ConfigApp
