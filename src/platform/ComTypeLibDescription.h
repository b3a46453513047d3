#pragma once
// A type library compiled into the program: the library's attributes and its
// type infos (interfaces, records, classes) in library order, with the
// methods, parameters and record fields of each. Texts are static strings;
// GUIDs are written in braces, upper case. The layer loads and registers a
// library from such a description (ComTypeLib.h).
#include <cstdint>
#include <vector>

enum TYPEKIND : uint32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum SYSKIND : uint32_t {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3,
};

enum : uint16_t {
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
};

namespace Platform {

struct ComTypeLibDescription
{
    enum class Direction { In, OutRetval };

    struct Parameter
    {
        Direction direction;
        const char* type; // the C type, "BSTR", "long*", "ICoPlugin*", ...
        const char* name;
    };

    struct Method
    {
        const char* name;
        std::vector<Parameter> parameters;
    };

    struct Field
    {
        const char* type;
        const char* name;
    };

    struct ImplementedInterface
    {
        const char* name;
        bool isDefault;
    };

    struct TypeInfo
    {
        TYPEKIND kind;
        const char* name;
        const char* guid;
        const char* helpString; // nullptr: none
        uint16_t typeFlags;
        std::vector<Method> methods;                    // interfaces, after IUnknown's three
        std::vector<Field> fields;                      // records
        std::vector<ImplementedInterface> implemented; // classes
    };

    struct ImportedLibrary
    {
        const char* name;
        const char* guid;
        uint16_t majorVersion;
        uint16_t minorVersion;
    };

    const char* name;
    const char* guid;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t localeId; // 0: neutral
    SYSKIND systemKind;
    const char* helpString; // nullptr: none
    std::vector<ImportedLibrary> imports;
    std::vector<TypeInfo> typeInfos;
};

} // namespace Platform
