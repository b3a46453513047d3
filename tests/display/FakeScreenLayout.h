/*
 * Answers questions about monitors and work areas from two parallel lists, so a window test does
 * not depend on the real screens.
 */
#pragma once
// A screen layout given as a list of rectangles, for window tests.
#include "display/IScreenGeometry.h"

#include <QList>

namespace DisplayTest {

class FakeScreenLayout : public Receiver::IScreenGeometry
{
public:
    // Members are initialised in declaration order, so this->screens is filled before the work
    // areas fall back to it; the parameter is moved from by then. Given work areas must match the
    // screens one for one, as both share an index.
    explicit FakeScreenLayout(QList<QRect> screens, QList<QRect> workAreas = {})
        : screens(std::move(screens))
        , workAreas(workAreas.isEmpty() ? this->screens : std::move(workAreas))
    {
    }

    int numScreens() const override { return static_cast<int>(screens.size()); }
    QRect virtualGeometry() const override
    {
        QRect all;
        for (const QRect& r : screens)
            all = all.united(r);
        return all;
    }
    QRect screenGeometry(int screen) const override
    {
        return screen >= 0 && screen < screens.size() ? screens.at(screen) : QRect();
    }
    QRect availableGeometryAt(const QPoint& point) const override
    {
        for (int i = 0; i < screens.size(); ++i)
            if (screens.at(i).contains(point))
                return workAreas.at(i);
        // A point outside the screens gets the first work area.
        return workAreas.isEmpty() ? QRect() : workAreas.first();
    }

    QList<QRect> screens;
    QList<QRect> workAreas;
};

} // namespace DisplayTest
