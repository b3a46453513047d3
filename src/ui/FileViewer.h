#pragma once
// A viewer that starts an external program on one file: the program gets the
// file's path as its only argument and keeps running after the launch; it is
// ended when the viewer launches again or is destroyed. A program that was
// never started, or that ended on its own, is left alone.
//
//   std::unique_ptr<Utilities::FileViewer> viewer(HelpViewerFactory::instance()->createChmViewer(program));
//   viewer->check(file);   // throws a FileViewerException
//   viewer->open(file);
#include <QString>

#include <functional>
#include <memory>

class QProcess;

namespace Utilities {

class FileViewer
{
public:
    explicit FileViewer(const QString& program);
    virtual ~FileViewer();

    FileViewer(const FileViewer&) = delete;
    FileViewer& operator=(const FileViewer&) = delete;

    // A new viewer of the same kind and program (nothing launched yet).
    virtual FileViewer* clone() const = 0;
    // launch(file, program()).
    virtual void open(const QString& file);
    // The program when it is an existing file; else the default program when
    // that is an existing file; else "unknown".
    virtual QString resolvedProgram() const;
    // Throws FileViewerNotFoundException when neither the program nor the
    // default program exists, then FileNotFoundException when the file is not
    // a readable file; true otherwise. Whether the program starts is not
    // looked at.
    virtual bool check(const QString& file) const;
    // Ends the program of the previous launch, then starts the program with
    // the file as its one argument (never through a shell). Throws
    // FileNotFoundException for a file that is not readable and
    // FileViewerExecutionException when the program does not start within
    // 30 seconds.
    virtual void launch(const QString& file, const QString& program);
    virtual QString program() const;
    // Called when a program this viewer started ends on its own with a
    // failure (an exit code other than 0, or a crash), with the failure in
    // words ("exit code 3"): the desktop's opener ends so when it finds no
    // program to show the file with. It runs on the viewer's thread inside the
    // process's end and must not launch or destroy the viewer. A program the
    // viewer ends itself is no failure.
    using FailureHandler = std::function<void(const QString& failure)>;
    void setFailureHandler(FailureHandler handler);
    // The program to fall back on.
    virtual QString defaultProgram() const = 0;
    // The path exists, is no directory and opens for reading.
    virtual bool isReadableFile(const QString& path) const;
    // The path exists and is no directory.
    virtual bool isExistingFile(const QString& path) const;

private:
    // Ends the program of the last launch when it still runs (asked first,
    // then killed) and drops its process object.
    void endProgram();

    std::unique_ptr<QProcess> m_process;
    QString m_program;
    FailureHandler m_onFailure;
};

} // namespace Utilities
