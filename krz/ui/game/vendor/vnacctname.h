// The account-name order of list items: items that answer the name query
// (message 72 with a VnAcctNameQuery) are ordered by their names, compared
// code unit by code unit over the shorter of the two lengths. Used as a frame
// list's sort function. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t VN_ACCT_NAME_MSG_GET = 72;
// Names are read bounded to this many characters (with the terminator).
constexpr unsigned VN_ACCT_NAME_CHARS = 65;

// Message 72's parameter: the item copies its name, terminated, into buffer.
struct VnAcctNameQuery {
  wchar* buffer;
  unsigned chars;  // including the terminator
};

// The sign of comparing a and b over the shorter length (0 when one is a
// prefix of the other).
int VnAcctNameOrder(const wchar* a, const wchar* b);
// True when item a belongs after item b (a frame list's sort function).
bool VnAcctNameCompare(FrameId a, FrameId b);
