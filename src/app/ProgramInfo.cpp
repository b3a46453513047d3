#include "app/ProgramInfo.h"

namespace Utilities {

namespace {

// The day this file was compiled, in the form "Jul 16 2016"; __DATE__ pads a
// day below 10 with a space, which becomes a leading zero.
QString compiledDate()
{
    QString date = QStringLiteral(__DATE__);
    if (date.size() == 11 && date.at(4) == QLatin1Char(' '))
        date[4] = QLatin1Char('0');
    return date;
}

} // namespace

ProgramInfo::ProgramInfo()
    : m_name(QStringLiteral("Kv Qxview")), m_version(QStringLiteral(QX_VERSION_TEXT)),
      m_buildDate(compiledDate()),
      m_notice(QStringLiteral("Copyright (c) Vexholm. All rights reserved.\n"
                              "This program is protected by copyright law and international treaties.\n"
                              "Unauthorised reproduction or distribution of this program, or any portion\n"
                              "of it, may result in civil and criminal penalties.\n"
                              "Parts of this program are third-party software used under their own\n"
                              "licences; see the licence text shipped with the program."))
{
}

ProgramInfo::~ProgramInfo() = default;

QString ProgramInfo::getName() const
{
    return m_name;
}

QString ProgramInfo::getVersion() const
{
    return m_version;
}

QString ProgramInfo::getBuildDate() const
{
    return m_buildDate;
}

QString ProgramInfo::getNotice() const
{
    return m_notice;
}

} // namespace Utilities
