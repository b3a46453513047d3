/*
 * Stores a context's identity and user texts beside a secret that stays in a shared holder and is
 * reached only through it.
 */
#include "session/UserCredentials.h"

#include "core/Log.h"

namespace SecurityNS {

UserCredentials::UserCredentials(const std::string& identityName, const std::string& identityCategory)
    : m_identityName(identityName), m_identityCategory(identityCategory)
{
}

// The holder, its flag and the second flag are not listed, so a copy starts with their defaults:
// no secret and false.
UserCredentials::UserCredentials(const UserCredentials& other)
    : m_identityName(other.m_identityName), m_identityCategory(other.m_identityCategory),
      m_username(other.m_username), m_secondText(other.m_secondText), m_firstFlag(other.m_firstFlag)
{
}

UserCredentials::~UserCredentials() = default;

void UserCredentials::setUsername(const QString& username)
{
    QX_LOG_DEBUG("UserCredentials::setUsername - username = " << username.toStdString());
    m_username = username;
}

void UserCredentials::clear()
{
    // In place, so that no copy of the old characters stays behind.
    QChar* characters = m_secondText.data();
    // The length stays as it was: "KVR" becomes three zero characters, not an empty text.
    for (qsizetype i = 0; i < m_secondText.size(); ++i)
        characters[i] = QChar(0);
    m_holder.reset();
    m_holderSet = false;
}

void UserCredentials::setSecretHolder(std::shared_ptr<SecretHolder> holder)
{
    m_holder = std::move(holder);
    m_holderSet = true;
}

const void* UserCredentials::getSecretData() const
{
    // Both are checked because setSecretHolder() sets the flag even for a null holder.
    return m_holderSet && m_holder ? m_holder->data() : nullptr;
}

std::size_t UserCredentials::getSecretSize() const
{
    return m_holderSet && m_holder ? m_holder->size() : 0;
}

} // namespace SecurityNS
