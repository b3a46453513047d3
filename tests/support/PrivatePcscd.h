#pragma once
// A pcscd of the test's own, started through socket activation on a socket
// in a temp folder (the system's /run stays untouched), with one virtual
// reader (vpcd, two slots) and, on demand, a virtual card (vicc) in its first
// slot. Clients of this process reach it through PCSCLITE_CSOCK_NAME, which
// pcsc-lite reads once per process: the socket's path is the same for every
// fixture of the process.
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

class PrivatePcscd
{
public:
    PrivatePcscd() = default;
    ~PrivatePcscd();
    PrivatePcscd(const PrivatePcscd&) = delete;
    PrivatePcscd& operator=(const PrivatePcscd&) = delete;

    // Empty when everything needed is installed, else what is missing.
    static std::string missing();
    // The socket path every fixture of this process serves on (what
    // PCSCLITE_CSOCK_NAME names); nothing answers there while no fixture runs.
    static std::string socketPath();

    // Starts pcscd and waits until its first reader is listed; empty on
    // success, else what failed.
    std::string start();
    // Starts the card and waits until the first reader shows it present.
    std::string insertCard();
    // Ends the card's process and reaps it.
    void removeCard();
    // Ends pcscd and reaps it.
    void stopService();

    const std::string& firstReader() const { return m_firstReader; }
    // The card's answer to an APDU over a shared connection of the caller's
    // own (empty when it fails), with that connection's protocol.
    std::vector<uint8_t> transmitDirectly(const std::vector<uint8_t>& apdu, unsigned long* protocol = nullptr) const;

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pcscd = -1;
    pid_t m_vicc = -1;
    std::string m_firstReader;
};
