// Event records: everything a context applies can be written to a record, and a
// playback context replays a record file through the same handlers. The record
// stream (id byte with the live mark, a u16 count for ids of variable size, the
// data) is also what EventPostStream takes. A record file begins with "rtve" and
// the build id of the client that wrote it.
//
// Record files and streams are outside data: parsing refuses ids of 42 or more,
// keys outside 0..116, buttons of 5 or more and inner counts that disagree with
// the record's size, logging "Event log file invalid" and stopping there.
#pragma once
#include "engine/event/event.h"

constexpr uint32_t EVENT_RECORD_LIVE = 0x80;  // id byte: recorded live
constexpr uint32_t EVENT_RECORD_CRASH_CAP = 5242880;
constexpr uint32_t EVENT_RECORD_VARIABLE = 0xFFFFFFFF;
constexpr unsigned EVENT_RECORD_MAX_NAME = 260;  // characters, terminator included

// The data size of a record id (EVENT_RECORD_VARIABLE: a u16 count follows the
// id byte); ids must be below EVENT_RECORD_IDS.
uint32_t EventRecordSizeOf(unsigned id);

// --- the writer
struct EventRecordWriter;
EventRecordWriter* EventRecordWriterCreate();
void EventRecordWriterDestroy(EventRecordWriter* writer);
// Appends one record; 0 (nothing written) when the cap would be passed.
unsigned EventRecordWriterWrite(EventRecordWriter* writer, unsigned id, uint32_t bytes,
                                const void* data, bool live);
void EventRecordSetCap(EventRecordWriter* writer, uint32_t bytes);
uint32_t EventRecordWriterBytes(const EventRecordWriter* writer);
// Frees every block.
void EventRecordWriterClose(EventRecordWriter* writer);
// Writes the header and every record to the file (created 0600, no link
// followed); 0 with a log line on any failure, a short write included.
unsigned EventRecordWriterSave(EventRecordWriter* writer, const wchar* fileName);

// --- parsing
enum class EventParse { Record, Incomplete, Invalid };
// One record from [*pos, end): on Record, *pos moves past it.
EventParse EventRecordParse(const uint8_t** pos, const uint8_t* end, const void** data,
                            unsigned* id, uint32_t* bytes, bool* live);
// The 8-byte header: true when the signature matches (buildId: what it holds).
bool EventRecordCheckHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId);

// Parses whole records from data (*bytes of them) onto the context's stream
// queue and makes it due; *bytes becomes the number consumed. Stops before an
// incomplete record and at an invalid one. 0 for a null argument or when the
// stream queue refuses a record. Any thread.
unsigned EventPostStream(EventContext* context, const void* data, uint32_t* bytes);

// A playback context for a record file (from a thread without a module
// context): it replays the file as fast as steps allow and shuts down at its
// end. A file that is missing, not a record or of another build is fatal.
void EventContextCreatePlayback(EventHandler createHandler, const wchar* fileName);
