#pragma once
// The image header that IPL-style image functions take: a description of
// pixels that live elsewhere (Media_Image_Raw::convertToIPL fills one over a
// record's buffer). Field order and meaning follow that header format.
#include <cstdint>

constexpr int32_t IPL_DEPTH_1U = 1;
constexpr int32_t IPL_DEPTH_8U = 8;
constexpr int32_t IPL_DEPTH_16U = 16;
constexpr int32_t IPL_DEPTH_32F = 32;
constexpr int32_t IPL_DEPTH_8S = int32_t(0x80000008u);
constexpr int32_t IPL_DEPTH_16S = int32_t(0x80000010u);
constexpr int32_t IPL_DEPTH_32S = int32_t(0x80000020u);

struct IplImage
{
    int32_t nSize;
    int32_t ID;
    int32_t nChannels;
    int32_t alphaChannel;
    int32_t depth;
    char colorModel[4];
    char channelSeq[4];
    int32_t dataOrder; // 0 interleaved, 1 planar
    int32_t origin;    // 0 top-left
    int32_t align;     // 4 or 8
    int32_t width;
    int32_t height;
    void* roi;
    IplImage* maskROI;
    void* imageId;
    void* tileInfo;
    int32_t imageSize;
    char* imageData;
    int32_t widthStep;
    int32_t BorderMode[4];
    int32_t BorderConst[4];
    char* imageDataOrigin;
};
