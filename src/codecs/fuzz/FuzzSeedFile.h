#pragma once
// Writes one seed of the legacy image decoders' fuzz targets: the two bytes
// that give the rectangle (width - 1, height - 1), then the payload, into
// folder/name. Reports a failure on stderr and returns false.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool writeFuzzSeed(const std::string& folder, const char* name, int width, int height,
                          const std::vector<uint8_t>& payload)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const uint8_t rect[2] = {uint8_t(width - 1), uint8_t(height - 1)};
    const bool ok = std::fwrite(rect, 1, 2, file) == 2 &&
                    std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
    if (std::fclose(file) != 0 || !ok) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}
