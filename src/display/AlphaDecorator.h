#pragma once
// A translucent colour over the decorated rectangle, through one 256-entry
// table per colour byte: value = alpha * byte + colour * (1 - alpha).
#include "display/BitmapDecorator.h"

#include <array>
#include <cstdint>

namespace Receiver {

class AlphaDecorator : public BitmapDecorator
{
public:
    AlphaDecorator(float alpha, uint8_t red, uint8_t green, uint8_t blue);

    // Pixels outside the target are left alone.
    void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) override;

    const std::array<uint8_t, 256>& redTable() const { return m_redTable; }
    const std::array<uint8_t, 256>& greenTable() const { return m_greenTable; }
    const std::array<uint8_t, 256>& blueTable() const { return m_blueTable; }

private:
    uint8_t m_red, m_green, m_blue;
    uint8_t m_redTerm, m_greenTerm, m_blueTerm;
    float m_alpha;
    float m_oneMinusAlpha;
    std::array<uint8_t, 256> m_redTable{};
    std::array<uint8_t, 256> m_greenTable{};
    std::array<uint8_t, 256> m_blueTable{};
};

} // namespace Receiver
