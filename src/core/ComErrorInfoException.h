#pragma once
// A failed COM call reported together with the thread's COM error text.
#include "core/Exception.h"

namespace Utilities {

class ComErrorInfoException : public Exception {
public:
    // Default message; the description is the fetched COM description.
    ComErrorInfoException();
    // The given message; the description is a blank and the fetched description.
    explicit ComErrorInfoException(const std::string& message);
    ~ComErrorInfoException() override;

    // The description of the calling thread's current COM error object,
    // or empty when there is none.
    virtual std::string getComErrorDescription();

    // The description stored when the exception was built.
    const std::string& getDescription() const { return m_description; }

private:
    std::string m_description;
};

} // namespace Utilities
