// The directory file: 100,000 lines, the user on the last one, read by the
// file directory's getHostNames against the same lines split with
// Boost.Tokenizer's escaped_list_separator (quote '"', separator blank) and
// compared in upper case the same way, in the same run. p50 of both in
// milliseconds and their ratio; target: at most 2.
//
//   directory_file_bench [runs]   (30 unless given)
#include "Percentile.h"

#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "display/WindowsFileDirectory.h"

#include <QApplication>
#include <QFile>
#include <QString>

#include <boost/tokenizer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lines of other users (a comment now and then, quoted host names), then the user's.
bool writeDirectoryFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::string text;
    // One line short of kLines, since the user's own line is added after the loop. Every hundredth
    // line is a comment, so i = 0, 100, ... 99900 gives 1,000 of them among 98,999 user lines.
    for (int i = 0; i < kLines - 1; ++i) {
        const std::string n = std::to_string(i);
        if (i % 100 == 0)
            text += "# floor " + n + "\n";
        else
            text += "DOMAIN" + std::to_string(i % 7) + " user" + n + " ws" + n + "a ws" + n +
                    "b \"lab host " + n + "\"\n";
    }
    // Being last, this line makes a reader go through the whole file before it finds a match.
    text += "CORP alice ws1 ws2 \"lab host\"\n";
    // A failed write returns -1 and a short one a smaller count, so both come out as false. The
    // file is closed on return, before anyone reads it.
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// The reference: the same file through Boost.Tokenizer, the first line of the user wins.
std::vector<std::string> boostHostNames(const std::string& path, const QString& domain, const QString& user)
{
    // Opened anew on each call, so opening and reading count in the measured time. A file that
    // cannot be opened yields no lines and an empty result.
    std::ifstream in(path, std::ios::binary);
    // The arguments are escape, separator and quote: "lab host 7" in quotes stays one token and
    // loses its quotes.
    const boost::escaped_list_separator<char> separator('\\', ' ', '"');
    std::string line;
    std::vector<std::string> tokens;
    while (std::getline(in, line)) {
        // Binary mode keeps a carriage return, which would otherwise stick to the last host name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        tokens.clear();
        for (const std::string& token :
             boost::tokenizer<boost::escaped_list_separator<char>>(line, separator))
            tokens.push_back(token);
        // Domain, user and at least one host are needed; the copy from the third token on relies
        // on it.
        if (tokens.size() < 3)
            continue;
        // Only the file's side is folded, so callers must pass both names in upper case. The user
        // is tested first: it differs on every line but the last, which spares converting the
        // domain there.
        if (QString::fromLatin1(tokens[1].c_str()).toUpper() != user ||
            QString::fromLatin1(tokens[0].c_str()).toUpper() != domain)
            continue;
        return std::vector<std::string>(tokens.begin() + 2, tokens.end());
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed. A value already
    // set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the percentiles have at least one
    // sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    const QString path = home.path() + QStringLiteral("/directory.txt");
    if (!writeDirectoryFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    Receiver::setQStringProperty("Directory", path);
    // Names the account of the file's last line, as CORP\alice.
    Receiver::WindowsFileDirectory directory([](std::string& name) {
        name = "CORP\\alice";
        return true;
    });
    const std::vector<std::string> expected = {"ws1", "ws2", "lab host"};

    std::vector<double> fileDirectory;
    std::vector<double> tokenizer;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        const std::vector<std::string> hosts = directory.getHostNames();
        fileDirectory.push_back(millisecondsSince(start));
        start = Clock::now();
        const std::vector<std::string> reference =
            boostHostNames(path.toStdString(), QStringLiteral("CORP"), QStringLiteral("ALICE"));
        tokenizer.push_back(millisecondsSince(start));
        // Checked outside both timed spans; one wrong answer ends the program without figures.
        if (hosts != expected || reference != expected) {
            std::fprintf(stderr, "wrong hosts: %zu from the file directory, %zu from the tokenizer\n",
                         hosts.size(), reference.size());
            return 1;
        }
    }
    const double mine = QxBench::percentile(fileDirectory, 0.5);
    const double theirs = QxBench::percentile(tokenizer, 0.5);
    std::printf("Directory file of %d lines, the user on the last one, %d runs:\n", kLines, runs);
    std::printf("  getHostNames              p50 %8.2f ms  p99 %8.2f ms\n", mine,
                QxBench::percentile(fileDirectory, 0.99));
    std::printf("  Boost.Tokenizer reference p50 %8.2f ms  p99 %8.2f ms\n", theirs,
                QxBench::percentile(tokenizer, 0.99));
    // The floor avoids dividing by zero. The target is only printed: the exit status stays 0
    // whatever the ratio.
    std::printf("  ratio at p50 %.2f (target at most 2)\n", mine / std::max(1e-9, theirs));
    return 0;
}
