/*
 * Blends a fixed colour into 32-bit pixels. The constructor does the floating-point work once,
 * building a table for each colour byte from the alpha and the colour's own share, so that
 * decorate needs only three lookups per pixel.
 */
#include "display/AlphaDecorator.h"

#include "display/Bitmap.h"
#include "display/DecoratorClip.h"

namespace Receiver {

namespace {

// Both the term and the sum are cut, not rounded: with alpha 0.5 and colour 201 the term is 100,
// and byte 101 gives 50.5 + 100 = 150.5, stored as 150.
void fillTable(std::array<uint8_t, 256>& table, float alpha, uint8_t term)
{
    for (int i = 0; i < 256; ++i) {
        const float value = alpha * static_cast<float>(i) + static_cast<float>(term);
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    }
}

} // namespace

AlphaDecorator::AlphaDecorator(float alpha, uint8_t red, uint8_t green, uint8_t blue)
    : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha),
      m_oneMinusAlpha(static_cast<float>(1.0 - static_cast<double>(alpha)))
{
    m_redTerm = static_cast<uint8_t>(m_red * m_oneMinusAlpha);
    m_greenTerm = static_cast<uint8_t>(m_green * m_oneMinusAlpha);
    m_blueTerm = static_cast<uint8_t>(m_blue * m_oneMinusAlpha);
    fillTable(m_redTable, m_alpha, m_redTerm);
    fillTable(m_greenTable, m_alpha, m_greenTerm);
    fillTable(m_blueTable, m_alpha, m_blueTerm);
}

void AlphaDecorator::decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom)
{
    // The loops below check no bounds themselves, so clipping has to come first.
    if (!clipToBitmap(target, left, top, right, bottom))
        return;
    for (int y = top; y <= bottom; ++y) {
        uint8_t* p = target.data() + static_cast<size_t>(y) * static_cast<size_t>(target.rowBytes()) +
                     static_cast<size_t>(left) * 4;
        for (int x = left; x <= right; ++x, p += 4) {
            // The fourth byte of the pixel is left as it is.
            p[0] = m_blueTable[p[0]];
            p[1] = m_greenTable[p[1]];
            p[2] = m_redTable[p[2]];
        }
    }
}

} // namespace Receiver
