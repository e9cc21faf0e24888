// The encryption with a seed given by the caller, for the known-answer tests of
// the encoding. Nothing in the program includes this header: VlkEncrypt always
// draws its seed from the random source, and nothing can replace that source.
#pragma once

#include "net/services/vlkencrypt/vlkencrypt.h"

unsigned VlkEncryptWithSeed(unsigned dstBytes, void* dst, const wchar* first, const wchar* second,
                            const uint8_t seed[VLK_HASH_BYTES]);
