/*
 * Sorts codes by value where both are numbers ("9" before "10") and puts numbers before other
 * text.
 */
#include "configurator/CodeOrder.h"

#include <algorithm>

namespace ConfigApp {

bool CodeOrder::less(const QString& a, const QString& b)
{
    bool aNumeric = false;
    bool bNumeric = false;
    const qlonglong aValue = a.toLongLong(&aNumeric);
    const qlonglong bValue = b.toLongLong(&bNumeric);
    if (aNumeric && bNumeric && aValue != bValue)
        return aValue < bValue;
    if (aNumeric != bNumeric)
        return aNumeric;
    // Equal values spelled differently still get a fixed order: "07" before "7".
    return a < b;
}

QStringList CodeOrder::sorted(QStringList codes)
{
    std::sort(codes.begin(), codes.end(), &CodeOrder::less);
    return codes;
}

} // namespace ConfigApp
