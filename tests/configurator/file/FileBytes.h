#pragma once
// Whole files as bytes, for the configuration file tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace QxConfigTest {

inline std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace QxConfigTest
