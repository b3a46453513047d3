#pragma once
// Certificates for tests that speak verified TLS, made with the openssl
// command in a temporary folder when constructed and removed with it: a
// certificate authority ("cacert.pem") with a server certificate for the
// address 127.0.0.1 (2048-bit RSA), and a second, unrelated authority with a
// server certificate of its own for the same address, which a client that
// trusts only the first refuses.
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace QxTest {

class TestCertificates
{
public:
    TestCertificates();
    ~TestCertificates();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // False when openssl failed; error() then says why (for GTEST_SKIP or a failure).
    bool valid() const { return m_valid; }
    const std::string& error() const { return m_error; }

    std::string folder() const;
    // The trusted authority's certificate.
    std::string caFile() const;
    // The server certificate and key the trusted authority signed.
    std::string serverCertFile() const;
    std::string serverKeyFile() const;
    // The other authority's certificate, its server certificate and key.
    std::string otherCaFile() const;
    std::string otherServerCertFile() const;
    std::string otherServerKeyFile() const;

    // Copies the trusted authority's certificate to "<configFolder>/certs/cacert.pem".
    bool installCa(const QString& configFolder) const;

private:
    std::string filePath(const char* name) const;

    QTemporaryDir m_dir;
    bool m_valid = false;
    std::string m_error;
};

} // namespace QxTest
