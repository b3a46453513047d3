#pragma once
// The automation endpoints file exists already. Carries no data and is not a
// standard exception: the program entry reports it as an unknown exception.
namespace Receiver {

class FileAlreadyExistsException
{
};

} // namespace Receiver
