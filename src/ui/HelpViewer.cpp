#include "ui/HelpViewer.h"

#include <QDir>

namespace Utilities {

HelpViewer::HelpViewer(const QString& helpFile, const FileViewer& viewer)
    : m_fileViewer(viewer.clone()), m_helpFile(helpFile)
{
}

HelpViewer::~HelpViewer() = default;

void HelpViewer::setFileViewer(const FileViewer& viewer)
{
    m_fileViewer.reset(viewer.clone());
}

void HelpViewer::setHelpFile(const QString& file)
{
    m_helpFile = file;
}

QString HelpViewer::viewerProgram() const
{
    return QDir::toNativeSeparators(m_fileViewer->resolvedProgram());
}

bool HelpViewer::check() const
{
    return m_fileViewer->check(m_helpFile);
}

void HelpViewer::show()
{
    m_fileViewer->open(m_helpFile);
}

} // namespace Utilities
