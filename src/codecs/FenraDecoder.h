#pragma once
// Fenra updates: the core's stream, which ends itself; reads stay within the
// payload. The core writes through one row pointer per frame row, made for
// the frame buffer's size and made anew when that changes. A core that
// reports an error is replaced by a fresh one before the next update (its
// errors are sticky).
#include "codecs/IDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

class FenraCore;

namespace KvrCodec {

class FenraDecoder : public IDecoder
{
public:
    static constexpr int kQuality = 70;

    FenraDecoder();
    ~FenraDecoder() override;

    void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target) override;
    // Makes room for n row pointers.
    virtual void allocateRows(int n);

    // The frame size the row pointers were made for, and their number.
    int32_t frameWidth() const { return m_frameWidth; }
    int32_t frameHeight() const { return m_frameHeight; }
    std::size_t rowCount() const { return m_rows.size(); }

private:
    void renewCore();

    std::unique_ptr<FenraCore> m_core;
    std::vector<uint32_t*> m_rows;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
};

} // namespace KvrCodec
