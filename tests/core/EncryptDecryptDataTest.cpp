/*
 * Checks the hex helpers, the choice of an encryptor by name, the XOR format that can still be
 * read but not written, and the protection bound to a user's key file. Tests that need a key file
 * work in a temporary directory of their own; encrypting makes the key there when it is missing,
 * while decrypting does not. The last two tests use DataProtector directly, to cut a key write
 * short and to let several threads make the same key at once.
 */
#include "core/EncryptDecryptDataFactory.h"
#include "core/WinEncryptDecryptData.h"
#include "core/WinException.h"
#include "core/XorEncryptDecryptData.h"
#include "platform/DataProtector.h"
#include "platform/WinError.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Utilities::Exception;
using Bytes = Utilities::IEncryptDecryptData::Bytes;

namespace {

// Gives each test a new directory and removes it afterwards, so no test meets a key file left by
// another.
class DataProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxprotect-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

// The message of the exception a call throws; empty when none.
template <class E> std::string failure(const std::function<void()>& call)
{
    // Catches E and types derived from it. An exception of another type passes through and fails
    // the test, so the type is checked along with the message.
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return std::string();
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare stops at the end of text, so a text shorter than the prefix gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(EncryptDecryptData, HexForms)
{
    Utilities::XorEncryptDecryptData data;
    EXPECT_EQ(data.hexString(Bytes{0x0F, 0xA0}), "0FA0");
    EXPECT_EQ(data.hexString(std::string("\x01\xff", 2)), "01FF");
    EXPECT_EQ(data.hexByte(0x7C), "7C");
    EXPECT_EQ(data.hexByteW(0xE1), L"E1");
    EXPECT_EQ(data.hexWstring(Bytes{0x00, 0xAB}), L"00AB");
    // Wide text is turned into UTF-16 with the low byte first: 0x1234 becomes 34 12.
    EXPECT_EQ(data.hexWstring(std::wstring(L"\x1234")), L"3412");
    // A gives 41 00. U+1F600 less 0x10000 is 0xF600, which splits into the surrogates D83D and
    // DE00, written as 3D D8 and 00 DE.
    EXPECT_EQ(data.hexWstring(std::wstring(L"A\U0001F600")), L"41003DD800DE"); // one surrogate pair
    EXPECT_EQ(data.hexWchar(u'\xBEEF'), L"EFBE");

    // Digits are read in either case, although the hex functions write upper case.
    EXPECT_EQ(data.unhexString("0fa0"), (Bytes{0x0F, 0xA0}));
    EXPECT_EQ(data.unhexString("0FA0"), (Bytes{0x0F, 0xA0}));
    EXPECT_EQ(data.unhexWstring(L"ff00"), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(data.unhexString(""), Bytes{});
}

TEST(EncryptDecryptData, MalformedHexIsRefused)
{
    Utilities::XorEncryptDecryptData xorData;
    // The length is checked before the digits, so the three characters of "- 1" are reported as an
    // odd length, while " 1" gets as far as the digit check. U+0130 has the low byte 0x30, the
    // digit 0, so cutting wide characters to a byte before the check would let it through.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { xorData.unhexString("0FA"); }, "EncryptDecryptData::unhexString: s is not a multiple of 2."},
        {[&] { xorData.unhexWstring(L"0"); }, "EncryptDecryptData::unhexWstring: s is not a multiple of 2."},
        {[&] { xorData.unhexString("0G"); }, "EncryptDecryptData::unhexByte: not a hexadecimal digit."},
        {[&] { xorData.unhexString("- 1"); }, "EncryptDecryptData::unhexString: s is not a multiple of 2."},
        {[&] { xorData.unhexString(" 1"); }, "EncryptDecryptData::unhexByte: not a hexadecimal digit."},
        {[&] { xorData.unhexWstring(L"\x0130\x0130"); },
         "EncryptDecryptData::unhexByte: not a hexadecimal digit."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure<Exception>(c.first), c.second);

    // The user-bound variant reports the same checks as WinException.
    Utilities::WinEncryptDecryptData winData("/nonexistent/key");
    // Compares just the start, because WinException appends the text of the thread's last error.
    EXPECT_TRUE(startsWith(failure<Utilities::WinException>([&] { winData.unhexString("ABC"); }),
                           "EncryptDecryptData::unhexString: s is not a multiple of 2."));
    EXPECT_TRUE(startsWith(failure<Utilities::WinException>([&] { winData.unhexString("zz"); }),
                           "EncryptDecryptData::unhexByte: not a hexadecimal digit."));
}

TEST(EncryptDecryptData, FactoryNames)
{
    // The temporary returned by the factory lives until the end of the statement, long enough for
    // the cast to look at its class.
    EXPECT_NE(dynamic_cast<Utilities::WinEncryptDecryptData*>(
                  Utilities::createEncryptDecryptData(L"CryptProtectData").get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<Utilities::XorEncryptDecryptData*>(Utilities::createEncryptDecryptData(L"XOR").get()),
        nullptr);
    // Names have to match exactly: another case, an empty name or a trailing blank is refused.
    for (const wchar_t* name : {L"xor", L"Clear", L"", L"CryptProtectData "})
        EXPECT_EQ(failure<Exception>([&] { Utilities::createEncryptDecryptData(name); }),
                  "Utilities::createEncryptDecryptData: Invalid parameter.");
}

TEST(EncryptDecryptData, XorIsReadOnlyWithAWarning)
{
    Utilities::XorEncryptDecryptData data;
    QxTest::LogCapture log;
    // Input and output differ by 0xA5 in each byte: 0x5A gives 0xFF and 0xC4 gives 0x61.
    EXPECT_EQ(data.decrypt(Bytes{0xA5, 0x5A, 0xC4, 0xE4}), (Bytes{0x00, 0xFF, 0x61, 0x41}));
    EXPECT_EQ(data.decryptToString(data.unhexString("CDD0CBD1C0D797")), "hunter2");
    // The first two bytes become 41 00, which is A with the low byte first. The third has no
    // partner.
    EXPECT_EQ(data.decryptToWstring(Bytes{0xE4, 0xA5, 0xE7}), L"A"); // odd last byte dropped
    // One warning for each of the three decrypt calls above.
    EXPECT_EQ(log.count("WARN  - XorEncryptDecryptData::decrypt: "), 3u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << "secrets are never logged";

    EXPECT_EQ(failure<Exception>([&] { data.decrypt(Bytes{}); }),
              "XorEncryptDecryptData::decrypt: Invalid parameter.");
    // Empty input is reported as an invalid parameter, so this check comes before the refusal to
    // write the format.
    EXPECT_EQ(failure<Exception>([&] { data.encrypt(Bytes{}); }),
              "XorEncryptDecryptData::encrypt: Invalid parameter.");
    EXPECT_EQ(failure<Exception>([&] { data.encrypt(std::string("secret")); }),
              "XorEncryptDecryptData::encrypt: The XOR format is no longer written.");
}

TEST_F(DataProtectionTest, RoundTripsInTheUsersPrivateKeyFile)
{
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    auto data = Utilities::createEncryptDecryptData(L"CryptProtectData");
    const Bytes blob = data->encrypt(std::wstring(L"p\u00e4ss \U0001F600"));
    const std::string stored = data->hexString(blob);
    // Put back before the first ASSERT, which could otherwise leave the test with the changed
    // variable still set for later tests.
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    const fs::path keyFile = dir / "Vexholm" / "dataprotection.key";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    // The key file may be read and written by its owner alone, and its directory is closed to
    // others too. The mask leaves the set-id and sticky bits out of the comparison.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "Vexholm").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(stored.substr(0, 8), "51584450"); // "QXDP"

    // A second object that is given just the path opens the blob, so everything needed to decrypt
    // is in the key file and the blob.
    Utilities::WinEncryptDecryptData reader(keyFile.string());
    EXPECT_EQ(reader.decryptToWstring(reader.unhexString(stored)), L"p\u00e4ss \U0001F600");
    const Bytes again = reader.encrypt(std::string("secret"));
    // Equal texts give different blobs, so stored blobs cannot be compared to find out whether two
    // secrets are equal.
    EXPECT_NE(reader.encrypt(std::string("secret")), again) << "a fresh IV each time";
    EXPECT_EQ(reader.decryptToString(again), "secret");
}

TEST_F(DataProtectionTest, ForeignKeysDamageAndWindowsBlobsFail)
{
    Utilities::WinEncryptDecryptData alice((dir / "alice.key").string());
    Utilities::WinEncryptDecryptData bob((dir / "bob.key").string());
    const Bytes blob = alice.encrypt(std::string("secret"));
    bob.encrypt(std::string("other")); // bob has a key of his own

    const std::string failed = "WinEncryptDecryptData::decrypt: ::CryptUnprotectData failed.";
    Bytes flipped = blob;
    // Changes a single bit in the middle of the blob, which must make decrypting fail instead of
    // giving altered text.
    flipped[flipped.size() / 2] ^= 0x01;
    Bytes windowsBlob = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15, 0xD1, 0x11,
                         0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB, 0x01, 0x00, 0x00, 0x00};
    Utilities::WinEncryptDecryptData nobody((dir / "missing.key").string());
    // A foreign key, a changed bit, a missing last byte and a blob of another format all end in
    // 13, so the code does not tell them apart. A missing key file gives 2.
    const std::pair<std::function<void()>, uint32_t> cases[] = {
        {[&] { bob.decrypt(blob); }, 13},
        {[&] { alice.decrypt(flipped); }, 13},
        {[&] { alice.decrypt(Bytes(blob.begin(), blob.end() - 1)); }, 13},
        {[&] { alice.decrypt(windowsBlob); }, 13},
        {[&] { nobody.decrypt(blob); }, 2},
    };
    for (const auto& c : cases) {
        try {
            c.first();
            ADD_FAILURE() << "no exception";
        } catch (const Utilities::WinException& e) {
            EXPECT_TRUE(startsWith(e.what(), failed)) << e.what();
            EXPECT_EQ(e.getErrorCode(), c.second);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing.key")) << "reading never makes a key";

    EXPECT_TRUE(startsWith(failure<Utilities::WinException>([&] { alice.decrypt(Bytes{}); }),
                           "WinEncryptDecryptData::decrypt: Invalid parameter."));
    EXPECT_TRUE(startsWith(failure<Utilities::WinException>([&] { alice.encrypt(std::string()); }),
                           "WinEncryptDecryptData::encrypt: Invalid parameter."));

    // A key file that others can read is not used.
    ASSERT_EQ(chmod((dir / "alice.key").c_str(), 0644), 0);
    try {
        alice.decrypt(blob);
        ADD_FAILURE();
    } catch (const Utilities::WinException& e) {
        EXPECT_EQ(e.getErrorCode(), 5u);
    }
}

// A process that dies while it writes a new key (here the file size limit ends
// it at the write, with nothing or half the key written) leaves nothing that
// keeps a later key from being made and used.
TEST_F(DataProtectionTest, AKeyWriteCutShortNeverBlocksTheKeyFile)
{
    // With a limit of 0 not one byte of the 32-byte key can be written; with 16, half of it can.
    for (const rlim_t limit : {rlim_t(0), rlim_t(16)}) {
        SCOPED_TRACE(limit);
        // Each limit has its own directory, so the second round does not find the key made in the
        // first.
        const fs::path keyFile = dir / std::to_string(limit) / "dataprotection.key";
        // The write is cut short in a child process, which takes the signal and the lowered limit
        // with it and leaves the test process as it was.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit size{limit, limit};
            // The default action ends the process. If the signal were ignored, the write would
            // merely return an error and the child would live on.
            signal(SIGXFSZ, SIG_DFL);
            setrlimit(RLIMIT_FSIZE, &size);
            Platform::DataProtector protector(keyFile.string());
            std::vector<uint8_t> blob;
            protector.protect({1, 2, 3}, blob);
            // Reached when the limit did not end the child; the signal check below then fails.
            // _exit also skips the exit handlers copied from the parent.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not cut short: " << status;

        // Starts over on the same path. Whatever the child left behind must be neither taken for a
        // key nor stop a new one, so the file ends up with its full 32 bytes.
        Platform::DataProtector protector(keyFile.string());
        std::vector<uint8_t> blob;
        std::vector<uint8_t> data;
        ASSERT_TRUE(protector.protect({4, 5, 6}, blob)) << Platform::getLastError();
        EXPECT_TRUE(protector.unprotect(blob, data));
        EXPECT_EQ(data, (std::vector<uint8_t>{4, 5, 6}));
        EXPECT_EQ(fs::file_size(keyFile), 32u);
    }
}

// Several protectors make the key file at the same time: one key wins and
// every blob opens with it.
TEST_F(DataProtectionTest, CreatorsRacingForTheKeyAgreeOnOne)
{
    const int kCreators = 4;
    // A race may not show in a single run, so it is repeated, with a new directory each time so
    // that the key is missing again.
    for (int round = 0; round < 20; ++round) {
        const fs::path keyFile = dir / ("race" + std::to_string(round)) / "dataprotection.key";
        // Sized before the threads start: each thread writes just its own elements, so no lock is
        // needed. made holds int because vector<bool> packs neighbours into shared storage.
        std::vector<std::vector<uint8_t>> blobs(kCreators);
        std::vector<int> made(kCreators, 0);
        std::atomic<int> ready{0};
        std::vector<std::thread> creators;
        for (int i = 0; i < kCreators; ++i) {
            creators.emplace_back([&, i] {
                Platform::DataProtector protector(keyFile.string());
                ++ready;
                while (ready.load() < kCreators) // all start together
                    std::this_thread::yield();
                made[i] = protector.protect({static_cast<uint8_t>(i)}, blobs[i]) ? 1 : 0;
            });
        }
        // The results are read after all threads have ended.
        for (auto& creator : creators)
            creator.join();
        // Opens the blobs with the key that ended up in the file. A creator that had encrypted
        // with a key of its own that lost the race would fail here.
        Platform::DataProtector reader(keyFile.string());
        for (int i = 0; i < kCreators; ++i) {
            ASSERT_TRUE(made[i]) << "round " << round << ", creator " << i;
            std::vector<uint8_t> data;
            ASSERT_TRUE(reader.unprotect(blobs[i], data)) << "round " << round << ", creator " << i;
            EXPECT_EQ(data, (std::vector<uint8_t>{static_cast<uint8_t>(i)}));
        }
    }
}
