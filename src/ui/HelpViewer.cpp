/*
 * Forwards checking, showing and the program lookup to an owned clone of a file viewer, adding the
 * help file where one is needed.
 */
#include "ui/HelpViewer.h"

#include <QDir>

#include <utility>

namespace Utilities {

HelpViewer::HelpViewer(const QString& helpFile, const FileViewer& viewer)
    : m_fileViewer(viewer.clone()), m_helpFile(helpFile)
{
}

HelpViewer::~HelpViewer() = default;

void HelpViewer::setFileViewer(const FileViewer& viewer)
{
    // Destroying the old viewer ends the program it still runs.
    m_fileViewer.reset(viewer.clone());
    // The handler is kept here so that the new clone gets it too.
    m_fileViewer->setFailureHandler(m_onFailure);
}

void HelpViewer::setFailureHandler(FileViewer::FailureHandler handler)
{
    m_onFailure = std::move(handler);
    m_fileViewer->setFailureHandler(m_onFailure);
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
