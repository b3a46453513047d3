#pragma once
// The automation endpoints file cannot be written. Carries no data and is not
// a standard exception: the program entry reports it as an unknown exception.
namespace Receiver {

class UnableToOpenFileException
{
};

} // namespace Receiver
