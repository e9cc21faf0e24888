// The dependency list: for every base id, the file id of its current version and
// the base ids it needs. One process-wide table, loaded from the list file (base
// id 4097), expands requested base ids into (file id, base id) pairs with every
// file after the files it depends on.
//
// List file, little-endian u32 words: a 0, then entries back to back to the end:
// {file id, base id, dependency base ids..., 0}. File and base ids are non-zero
// and below 0x80000000 (bit 31 names older versions in the archive), and name
// none of the files the client writes itself (FcIsLocalFileId).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct FcPair {
  uint32_t fileId;
  uint32_t baseId;
};

// FcDepLoad results. Entries parsed before an error stay in the table.
enum : unsigned {
  FCDEP_OK = 0,
  FCDEP_ERR_SHORT = 1,         // shorter than 4 bytes, or under 8 bytes where an entry begins
  FCDEP_ERR_HEADER = 2,        // the first word is not 0
  FCDEP_ERR_FILE_ID = 3,       // an entry's file id is 0 or has bit 31 set
  FCDEP_ERR_BASE_ID = 4,       // an entry's base id is 0 or has bit 31 set
  FCDEP_ERR_UNTERMINATED = 5,  // an entry's dependency list runs to the end without its 0
  FCDEP_ERR_DUPLICATE = 6,     // a base id occurs twice
  FCDEP_ERR_LOCAL_ID = 7,      // an entry's file or base id names a file the client writes itself
};

// Parses a list into the table, replacing what was loaded before. A dependency
// base id without an entry of its own is logged once and skipped by every
// expansion.
unsigned FcDepLoad(unsigned bytes, const void* data);

struct FcDepState;
// Replaces the pairs by their expansion: only each pair's base id is read; base
// ids without an entry are dropped; each base id occurs once, after everything
// it depends on, dependencies taken last-listed first. With noExpand the output
// is the requested base ids that have entries, in request order. A cycle in the
// list is broken where it is met (logged). *state is created on first use and
// may be reused; free it with FcDepFreeState.
void FcDepExpand(TArray<FcPair>* pairs, FcDepState** state, unsigned noExpand);
void FcDepFreeState(FcDepState* state);

// Appends {file id, base id} of every entry in load order.
void FcDepAll(TArray<FcPair>* out);
// Number of entries loaded.
unsigned FcDepCount();
// Parses a list of the same format into pairs without touching the table. Every
// error is the fatal report "FcDep2" at a line telling it: 255 short, 254 first
// word, 253 file id, 252 base id, 251 unterminated entry, 250 a file of the
// client's own.
void FcDepParsePairs(unsigned bytes, const void* data, TArray<FcPair>* out);
// The same parse for outside data: returns the FcDepLoad error code instead of
// failing (out keeps the pairs parsed before an error).
unsigned FcDepParsePairsChecked(unsigned bytes, const void* data, TArray<FcPair>* out);
// Frees every entry (shutdown).
void FcDepFreeAll();
