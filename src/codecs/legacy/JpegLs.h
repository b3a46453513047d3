#pragma once

#include "codecs/legacy/JlsContext.h"
#include "codecs/legacy/JlsInfo.h"

#include <cstddef>

// The JPEG-LS codec (lossless and near-lossless): plain functions over one
// caller-owned session object. Every function returns 1 for success and 0 for
// failure; the reason has already been handed to the message callback.
namespace JpegLs {

// Hands a decoded line of bytes to the caller; returns non-zero to go on.
using JlsWriteLineFn = int (*)(void* user, const unsigned char* line, int bytes);
// Fills a line of bytes for the encoder; returns non-zero on success.
using JlsReadLineFn = int (*)(void* user, unsigned char* line, int bytes);

JlsContext* JlsCreate();
void JlsSetMessageCallback(JlsContext* context, JlsMessageFn callback, void* user);
void JlsDestroy(JlsContext* context);

int StartDecode(JlsContext* context, JlsReadFn read, void* user);
int GetInfo(JlsContext* context, JlsInfo* info);
int Decode(JlsContext* context, unsigned char* destination, std::ptrdiff_t rowStride);
int DecodeFromCB(JlsContext* context, JlsWriteLineFn callback, void* user);

int StartEncode(JlsContext* context, JlsWriteFn write, void* user, const JlsInfo* info);
int EncodeFromCB(JlsContext* context, JlsReadLineFn callback, void* user);
int Encode(JlsContext* context, const unsigned char* source, std::ptrdiff_t rowStride);

// Reads only the header (frame and first scan) and discards it.
int JlsReadInfo(JlsReadFn read, void* user);
// Reads only the header and returns what it describes, so that a caller can
// check an image before anything is decoded or allocated for it.
int JlsReadHeader(JlsReadFn read, void* user, JlsInfo* info, JlsMessageFn message = nullptr,
                  void* messageUser = nullptr);

// Bytes per output line of Decode for a header: samples of two bytes above
// 256 levels, palette entries in place of samples when the first scan has one.
std::size_t JlsOutputLineBytes(const JlsInfo& info);

} // namespace JpegLs
