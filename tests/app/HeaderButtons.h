#pragma once
// Where a button of the display window's header shows in a picture of the
// window, found by the button's own picture, for the end-to-end tests that
// click it.
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdlib>

namespace QxAppTest {

// Where the header's button of that picture shows in the shot: the picture
// holds the button's states in columns x rows, the top-left one the button
// at rest (the window's buttons have four, the menubar's two side by side).
// The centre of the first place where that state's opaque pixels show its
// colours and its clear pixels one even colour; (-1, -1) when it shows
// nowhere.
inline QPoint buttonShownIn(const QImage& shot, const QString& picture, int columns = 2, int rows = 2)
{
    const QImage whole = QImage(picture).convertToFormat(QImage::Format_ARGB32);
    if (whole.isNull())
        return QPoint(-1, -1);
    const QImage atRest = whole.copy(0, 0, whole.width() / columns, whole.height() / rows);
    const auto near = [](QRgb a, QRgb b, int by) {
        return std::abs(qRed(a) - qRed(b)) <= by && std::abs(qGreen(a) - qGreen(b)) <= by &&
               std::abs(qBlue(a) - qBlue(b)) <= by;
    };
    const auto showsAt = [&](int x, int y) {
        QRgb clear = 0;
        bool clearSeen = false;
        for (int row = 0; row < atRest.height(); ++row)
            for (int col = 0; col < atRest.width(); ++col) {
                const QRgb want = atRest.pixel(col, row);
                const QRgb shown = shot.pixel(x + col, y + row);
                if (qAlpha(want) > 200 && !near(want, shown, 48))
                    return false;
                if (qAlpha(want) < 20) {
                    if (!clearSeen) {
                        clear = shown;
                        clearSeen = true;
                    } else if (!near(clear, shown, 8)) {
                        return false;
                    }
                }
            }
        return true;
    };
    for (int y = 0; y + atRest.height() <= shot.height(); ++y)
        for (int x = 0; x + atRest.width() <= shot.width(); ++x)
            if (showsAt(x, y))
                return QPoint(x + atRest.width() / 2, y + atRest.height() / 2);
    return QPoint(-1, -1);
}

} // namespace QxAppTest
