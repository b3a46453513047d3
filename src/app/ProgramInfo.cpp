#include "app/ProgramInfo.h"

namespace Utilities {

ProgramInfo::ProgramInfo()
    : m_name(QStringLiteral("Kv Qxview")), m_version(QStringLiteral(QX_VERSION_TEXT)),
      m_buildDate(QStringLiteral("Jul 16 2016")),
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
