/*
 * Turns the stored highlight colour text into four numbers for the display view. A new value
 * reaches updateUi, which runs it through parse and hands the result to the view, or drops it
 * while there is no window or view. Edits take the other way: updateProperty passes the text on
 * unparsed.
 */
#include "display/handlers/HighlightColorHandler.h"

#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"

#include <QStringList>

#include <charconv>

namespace Receiver {

namespace {

// The number at the start of the token, as the C library reads it but in the
// "C" locale whatever the process locale is; 0 when there is none.
template <typename Number> Number leadingNumber(const QString& token)
{
    const QByteArray bytes = token.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // std::from_chars takes a minus sign but no plus, so "+5" would give 0 without this step.
    if (first != last && *first == '+')
        ++first;
    Number value{};
    // Trailing text is no error, so "128abc" gives 128; a number too large for the type is one and
    // gives 0.
    if (std::from_chars(first, last, value).ec != std::errc())
        return Number{};
    return value;
}

} // namespace

HighlightColorHandler::HighlightColorHandler(DisplayViewWindow* window)
    : DisplayViewWindowHandlerString(window)
{
    setKeyTemplate(kKey);
}

void HighlightColorHandler::parse(const QString& text, double& alpha, int& red, int& green, int& blue)
{
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A missing token becomes an empty string, so "0.5 128" gives alpha 0.5, red 128 and 0 for
    // green and blue.
    const auto token = [&tokens](int index) { return index < tokens.size() ? tokens[index] : QString(); };
    alpha = leadingNumber<double>(token(0));
    red = leadingNumber<int>(token(1));
    green = leadingNumber<int>(token(2));
    blue = leadingNumber<int>(token(3));
}

void HighlightColorHandler::updateUi(QString value)
{
    DisplayView* view = m_owner ? m_owner->displayView() : nullptr;
    if (!view)
        return;
    double alpha = 0;
    int red = 0, green = 0, blue = 0;
    parse(value, alpha, red, green, blue);
    view->setHighlightColor(alpha, red, green, blue);
}

void HighlightColorHandler::updateProperty(QString value)
{
    writeValue(value);
}

} // namespace Receiver
