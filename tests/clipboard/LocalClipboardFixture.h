#pragma once
// The local desktop's clipboard end on the model clipboard, through the real
// clipboard hook library from the program's folder. The model is installed
// as the process's clipboard once, before any end is built; each test gets a
// fresh end with a recorder on its signals, and another program on the same
// clipboard (the model's second face).
#include "app/ProgramPaths.h"
#include "clipboard/LocalEndRecorder.h"
#include "clipboard/WinLocalCpb.h"
#include "core/LogCapture.h"
#include "platform/ClipboardFormats.h"
#include "platform/ModelClipboard.h"
#include "session/ClipboardSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ClipboardTesting {

using Bytes = std::vector<uint8_t>;

class LocalClipboardFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef QX_CLIPBOARD_HOOK_DIR
        GTEST_SKIP() << "the clipboard hook library is not part of this build";
#else
        ASSERT_NE(nullptr, model()) << "another clipboard backend was in use before the model";
        Receiver::ClipboardSession::setLibraryFolder(QX_CLIPBOARD_HOOK_DIR);
        m_end = new KvrClipboard::WinLocalCpb();
        ASSERT_TRUE(m_end->isActive()) << "no hook library in " << QX_CLIPBOARD_HOOK_DIR;
        m_recorder.reset(new LocalEndRecorder(m_end.get()));
#endif
    }

    void TearDown() override
    {
        if (m_end)
            m_end->stop();
        m_recorder.reset();
        m_end = nullptr;
        // The listener was there for every call, and nothing escaped it.
        EXPECT_EQ(0u, m_log.count("could not update clipboard"));
        EXPECT_EQ(0u, m_log.count("no listener thread"));
        EXPECT_EQ(0u, m_log.count("exception"));
        Receiver::ClipboardSession::setLibraryFolder(Receiver::ProgramPaths::getProgramFolder());
        KvrClipboard::WinLocalCpb::setPasteWait(std::chrono::seconds(30));
    }

    // The process's clipboard, installed on first use; null when another
    // backend was chosen first.
    static Platform::ModelClipboard* model()
    {
        static const std::shared_ptr<Platform::ModelClipboard> installed = [] {
            auto clipboard = std::make_shared<Platform::ModelClipboard>();
            return Platform::ClipboardBackend::install(clipboard) ? clipboard : nullptr;
        }();
        return installed.get();
    }

    static uint32_t registered(const std::string& name)
    {
        return Platform::ClipboardFormats::instance().registerFormat(
            std::u16string(name.begin(), name.end()));
    }

    static Bytes bytes(const std::string& text)
    {
        return Bytes(text.begin(), text.end());
    }

    static KvrClipboard::ClipboardData piece(int size, const Bytes& data, int remaining)
    {
        KvrClipboard::ClipboardData record;
        record.size = size;
        record.data = data;
        record.remaining = remaining;
        return record;
    }
    static KvrClipboard::ClipboardData piece(const Bytes& data, int remaining)
    {
        return piece(static_cast<int>(data.size()), data, remaining);
    }

    // Another program pastes a format, on a thread of its own.
    static std::future<std::optional<Bytes>> pasteByOtherProgram(uint32_t format)
    {
        return std::async(std::launch::async, [format] { return model()->pasteByOtherProgram(format); });
    }

    // The paste's outcome; fails the test when it does not come within a
    // bound that only guards against a hang (the end is then stopped, which
    // releases the paste).
    std::optional<Bytes> outcome(std::future<std::optional<Bytes>>& paste)
    {
        if (paste.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the paste did not end";
            m_end->stop();
        }
        return paste.get();
    }

    QxTest::LogCapture m_log;
    KvrClipboard::WinLocalCpbPtr m_end;
    std::unique_ptr<LocalEndRecorder> m_recorder;
};

} // namespace ClipboardTesting
