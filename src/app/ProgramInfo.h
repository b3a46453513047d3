#pragma once
// The product's name, version, build date and legal notice, fixed when the
// object is made. The build date is the day the program was compiled.
#include <QString>

namespace Utilities {

class ProgramInfo
{
public:
    ProgramInfo();
    virtual ~ProgramInfo();

    virtual QString getName() const;      // "Kv Qxview"
    virtual QString getVersion() const;   // "Version " and the project's version (QX_VERSION_TEXT)
    virtual QString getBuildDate() const; // the day of the build, as "Jul 16 2016"
    virtual QString getNotice() const;    // legal notices, several lines

private:
    QString m_name;
    QString m_version;
    QString m_buildDate;
    QString m_notice;
};

} // namespace Utilities
