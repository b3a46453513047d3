// The automation type library as the build writes it beside the program: the
// file reads back as the library's description, whose interfaces carry the
// identifiers and method counts of the C++ declarations.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverTypeLibrary.h"
#include "platform/ComTypeLibText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CoQxreceiverTypeLibraryTest, TheShippedFileDescribesTheDeclaredInterfaces)
{
    std::string error;
    const auto shipped = Platform::ComTypeLibText::readFile(QX_AUTOMATION_TYPELIB_FILE, &error);
    ASSERT_TRUE(shipped) << error;
    const Platform::ComTypeLibDescription& library = shipped->description();
    EXPECT_EQ(Platform::ComTypeLibText::format(Receiver::CoQxreceiverTypeLibrary::description()),
              Platform::ComTypeLibText::format(library));
    EXPECT_EQ(LIBID_CoQxreceiverTypeInfo, Platform::parseGuid(library.guid).value());
    EXPECT_EQ(1, library.majorVersion);
    EXPECT_EQ(0, library.minorVersion);

    struct Interface
    {
        const char* name;
        IID iid;
        size_t methods; // after IUnknown's three: the slots the declarations give
    };
    const Interface interfaces[] = {
        {"ICoQxreceiverApp", IID_ICoQxreceiverApp, 13},
        {"ICoQxreceiverAppEvents", IID_ICoQxreceiverAppEvents, 1},
        {"ICoQxreceiverControlPanel", IID_ICoQxreceiverControlPanel, 4},
        {"ICoQxreceiverSession", IID_ICoQxreceiverSession, 9},
        {"ICoQxreceiverSessionEvents", IID_ICoQxreceiverSessionEvents, 12},
        {"ICoQxreceiverVirtualDisplay", IID_ICoQxreceiverVirtualDisplay, 2},
    };
    for (const Interface& expected : interfaces) {
        SCOPED_TRACE(expected.name);
        const Platform::ComTypeLibDescription::TypeInfo* found = nullptr;
        for (const auto& info : library.typeInfos)
            if (std::string(info.name) == expected.name)
                found = &info;
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(TKIND_INTERFACE, found->kind);
        EXPECT_EQ(expected.iid, Platform::parseGuid(found->guid).value());
        EXPECT_EQ(expected.methods, found->methods.size());
    }
    static_assert(sizeof(ICoQxreceiverApp) == sizeof(void*), "interfaces hold nothing but their methods");
}

} // namespace
