#pragma once
// A thumbnail's image is rendered: carries the scaled frame to the GUI thread.
#include "core/CustomEvent.h"

#include <QImage>

namespace Receiver {

class ThumbBuilderDone : public Utilities::CustomEvent<ThumbBuilderDone>
{
public:
    explicit ThumbBuilderDone(QImage image) : image(std::move(image)) {}
    QImage image;
};

} // namespace Receiver
