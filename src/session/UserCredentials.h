#pragma once
// The credential part of a security context's record: the identity of the
// context, the user behind it, a second text ("KVR" until set), a secret
// held by a holder of its own (never as plain text here), and two flags.
// Copied only through a record's clone: a copy keeps the texts and the first
// flag, not the secret.
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace SecurityNS {

// Keeps a secret for a record; what the two queries give is the holder's.
class SecretHolder
{
public:
    virtual ~SecretHolder() = default;
    virtual const void* data() const = 0;
    virtual std::size_t size() const = 0;
};

class UserCredentials
{
public:
    UserCredentials(const std::string& identityName, const std::string& identityCategory);
    virtual ~UserCredentials();

    UserCredentials& operator=(const UserCredentials&) = delete;

    virtual bool isMemberOfGroup(const std::string& group) const = 0;
    virtual bool isUserAdmin() const = 0;

    const std::string& getIdentityName() const { return m_identityName; }
    const std::string& getIdentityCategory() const { return m_identityCategory; }
    // Logs the name (never anything secret).
    void setUsername(const QString& username);
    const QString& getUsername() const { return m_username; }
    void setSecondText(const QString& text) { m_secondText = text; }
    const QString& getSecondText() const { return m_secondText; }
    // Overwrites the second text with zero characters and drops the secret.
    void clear();
    void setSecretHolder(std::shared_ptr<SecretHolder> holder);
    bool hasSecretHolder() const { return m_holderSet; }
    // The holder's answers; null and 0 without a holder.
    const void* getSecretData() const;
    std::size_t getSecretSize() const;
    void setFirstFlag(bool on) { m_firstFlag = on; }
    bool getFirstFlag() const { return m_firstFlag; }
    void setSecondFlag() { m_secondFlag = true; }
    bool getSecondFlag() const { return m_secondFlag; }

protected:
    UserCredentials(const UserCredentials& other);

private:
    std::string m_identityName;
    std::string m_identityCategory;
    QString m_username;
    QString m_secondText = QStringLiteral("KVR");
    std::shared_ptr<SecretHolder> m_holder;
    bool m_holderSet = false;
    bool m_firstFlag = true;
    bool m_secondFlag = false;
};

} // namespace SecurityNS
