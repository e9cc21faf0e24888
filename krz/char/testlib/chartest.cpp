/*
 * Turns the character client's UI notices into text lines that tests can compare, and builds the
 * small world those tests run in. A broadcast reaches RecorderProc on the recorder's frame,
 * Payload formats the parameter according to the notice code, and the line waits in the recorder
 * until Take empties it. The recorder is one object shared by the whole process, so the fixture
 * starts it with Listen in SetUp and stops it in TearDown. The helpers that post an agent notice
 * also deliver it before they return, so a test can check the result on its next line.
 */
#include "krz/char/testlib/chartest.h"

#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charfakes.h"

#include <cstdio>

#include "engine/agent/agentpriv.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/map/mapapi.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclihero.h"
#include "testing/testdir.h"

namespace {

// Lower case, without prefix or padding: 0xC2 becomes "c2". Expected lines in tests have to use
// the same form. Eight digits and the terminator are the longest result, so the buffer has room to
// spare.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%x", value);
  return text;
}

// %g keeps six significant digits and drops trailing zeros: 100.0f gives "100", 0.5f gives "0.5"
// and 1234567.0f gives "1.23457e+06". Values that differ only beyond the sixth digit therefore
// print alike.
std::string Num(float value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", double(value));
  return text;
}

// The fields are joined by commas without spaces, so a position stays one token in a line whose
// fields are separated by spaces. For example x 100, y 50.5, plane 0 and word 3 give
// "100,50.5,0,3".
std::string Position(const CharMapPosition& p) {
  return Num(p.x) + "," + Num(p.y) + "," + std::to_string(p.plane) + "," + std::to_string(p.word);
}


// A text of a notice: "null", or its words with printable ASCII as itself and
// every other word as <hex>, in quotes.
std::string Text(const wchar* text) {
  // The null result has no quotes, which keeps three cases apart: a null pointer is null, an empty
  // text is '' and a text that spells null is 'null'.
  if (!text) return "null";
  std::string out = "'";
  // Runs to the first zero word, so the text must be terminated. The words 0x108 and 0x41 give
  // '<108>A', which keeps control words of a coded text visible in a failed comparison.
  for (; *text; ++text) out += *text >= 0x20 && *text < 0x7F ? std::string(1, char(*text)) : "<" + Hex(*text) + ">";
  return out + "'";
}

// The words 1, 2 and 3 give "[1 2 3]". A count of 0 gives "[]" and never touches the pointer, so
// an empty list may come with a null one.
std::string Words(unsigned count, const uint32_t* words) {
  std::string out = "[";
  for (unsigned n = 0; n < count; ++n) out += (n ? " " : "") + std::to_string(words[n]);
  return out + "]";
}

std::string U(uint32_t value) { return std::to_string(value); }

// The part all event kinds share. The kind comes first, so the line itself tells which tail
// follows.
std::string EventHead(const CharNoticeEvent& h) {
  return U(h.kind) + " " + U(h.caster) + " " + U(h.third) + " " + U(h.casterSet);
}

// The present word is printed as it stands and the pointer is tested separately, so a line shows
// both even when they disagree. With zero 0, present 1 and a block of 4, 7, 8, 9 the result is "0
// 1 {4 7 8 9}".
std::string BlockText(const CharNoticeBlock& n) {
  std::string out = U(n.zero) + " " + U(n.present) + " ";
  if (!n.block) return out + "null";
  return out + "{" + U(n.block->four) + " " + U(n.block->values[0]) + " " + U(n.block->values[1]) + " " +
         U(n.block->values[2]) + "}";
}

// The payloads of the text, list and plain notices.
bool TextPayload(uint32_t code, void* param, std::string* out) {
  // The code alone decides which struct param is cast to, so each case must name the struct its
  // sender broadcasts; a mismatch would read the wrong memory without an error. A handled code
  // fills out and returns true, and then Payload's own switch is not consulted.
  switch (code) {
    case CHAR_NOTICE_TEXT_PLAYER: {
      auto* n = static_cast<const CharNoticeTextPlayer*>(param);
      *out = U(n->value) + " " + Text(n->text);
      return true;
    }
    case CHAR_NOTICE_TEXT_AGENT: {
      auto* n = static_cast<const CharNoticeTextAgent*>(param);
      *out = U(n->value) + " " + Text(n->text) + " " + Text(n->data) + " " + U(n->agent) + " " + U(n->zero);
      return true;
    }
    case CHAR_NOTICE_TEXT_NAMED: {
      auto* n = static_cast<const CharNoticeTextNamed*>(param);
      *out = U(n->value) + " " + Text(n->text) + " " + Text(n->sender) + " " + Text(n->data);
      return true;
    }
    case CHAR_NOTICE_TEXT_ABOUT: {
      auto* n = static_cast<const CharNoticeTextAbout*>(param);
      *out = U(n->value) + " " + Text(n->text) + " " + U(n->playerId);
      return true;
    }
    case CHAR_NOTICE_TEXT2: {
      auto* n = static_cast<const CharNoticeText2*>(param);
      *out = U(n->one) + " " + U(n->agent) + " " + Text(n->text);
      return true;
    }
    case CHAR_NOTICE_HINT_SHOW: {
      auto* n = static_cast<const CharNoticeHint*>(param);
      *out = U(n->hintId) + " " + Text(n->data) + " " + U(n->value) + " " + U(n->ms) + " " + U(n->value2);
      return true;
    }
    // These codes share the one-word payload, so only the notice code at the start of the line
    // tells them apart.
    case CHAR_NOTICE_HINT_CLOSE:
    case CHAR_NOTICE_WORD_35:
    case CHAR_NOTICE_B9:
      *out = U(static_cast<const CharNoticeId*>(param)->id);
      return true;
    case CHAR_NOTICE_ACCUM_B6: {
      auto* n = static_cast<const CharNoticeAccumB6*>(param);
      *out = U(n->value) + " " + Words(n->count, n->list);
      return true;
    }
    // One count covers both lists, so each must hold at least that many words.
    case CHAR_NOTICE_ACCUM_B7: {
      auto* n = static_cast<const CharNoticeAccumB7*>(param);
      *out = U(n->value) + " " + Words(n->count, n->list0) + " " + Words(n->count, n->list1);
      return true;
    }
    // Each list has its own count here, and the second list is printed before the first, the
    // reverse of CHAR_NOTICE_ACCUM_B8 below. Expected lines must follow this order.
    case CHAR_NOTICE_ACCUM_52: {
      auto* n = static_cast<const CharNoticeAccum52*>(param);
      *out = Words(n->count1, n->list1) + " " + Words(n->count0, n->list0);
      return true;
    }
    case CHAR_NOTICE_ACCUM_B8: {
      auto* n = static_cast<const CharNoticeAccumB8*>(param);
      *out = U(n->value) + " " + Words(n->count0, n->list0) + " " + Words(n->count1, n->list1);
      return true;
    }
    // The count is in records of four words each, so two records print as eight words in one
    // bracket. Reading them as a flat word array relies on a record being exactly four 32-bit
    // words without padding.
    case CHAR_NOTICE_QUADS: {
      auto* n = static_cast<const CharNoticeQuads*>(param);
      *out = Text(n->data) + " " + Words(n->count * 4, reinterpret_cast<const uint32_t*>(n->records)) + " " +
             U(n->value);
      return true;
    }
    // The parameter is the text pointer itself, not a struct that holds one, so a null parameter
    // prints as null.
    case CHAR_NOTICE_TEXT_28:
      *out = Text(static_cast<const wchar*>(param));
      return true;
    case CHAR_NOTICE_TEXT_29: {
      auto* n = static_cast<const CharNoticeText29*>(param);
      *out = Text(n->text1) + " " + Text(n->text2) + " " + U(n->value1) + " " + Num(n->minusOne) + " " +
             U(n->value2);
      return true;
    }
    case CHAR_NOTICE_70: {
      auto* n = static_cast<const CharNoticePoint*>(param);
      *out = Num(n->x) + " " + Num(n->y);
      return true;
    }
    case CHAR_NOTICE_72: {
      auto* n = static_cast<const CharNoticePointValue*>(param);
      *out = Num(n->x) + " " + Num(n->y) + " " + U(n->value);
      return true;
    }
    // The leading x and y are two separate tokens, while the record's own point follows as one
    // token joined by commas.
    case CHAR_NOTICE_73: {
      auto* n = static_cast<const CharNoticePointRecord*>(param);
      *out = Num(n->x) + " " + Num(n->y) + " " + Position(n->point);
      return true;
    }
    case CHAR_NOTICE_150:
    case CHAR_NOTICE_151:
      *out = BlockText(*static_cast<const CharNoticeBlock*>(param));
      return true;
    // Starts with the same block text as the two codes above, then prints second before first.
    case CHAR_NOTICE_153: {
      auto* n = static_cast<const CharNoticeBlock153*>(param);
      *out = BlockText(n->base) + " " + U(n->second) + " " + U(n->first);
      return true;
    }
    case CHAR_NOTICE_34: {
      auto* n = static_cast<const CharNoticeValueFloat*>(param);
      *out = U(n->value) + " " + Num(n->fifth);
      return true;
    }
    // A record is 30 words long and the count is in records, so a count of 2 prints 60 words in
    // one bracket with no mark between the records.
    case CHAR_NOTICE_B5: {
      auto* n = static_cast<const CharNoticeB5*>(param);
      *out = U(n->value) + " " + Words(n->count * 30, n->records);
      return true;
    }
    case CHAR_NOTICE_A1: {
      auto* n = static_cast<const CharNoticeA1*>(param);
      *out = U(n->value) + " " + Text(n->text) + " " + U(n->value3) + " " + U(n->value4);
      return true;
    }
    // The payload is a fixed group of three words without a count, so all three are printed even
    // when they are zero.
    case CHAR_NOTICE_SKILL_OWNED:
    case CHAR_NOTICE_EVENT_40:
    case CHAR_NOTICE_EVENT_41:
    case CHAR_NOTICE_EVENT_42:
    case CHAR_NOTICE_B4:
    case CHAR_NOTICE_BA:
    case CHAR_NOTICE_BB:
      *out = Words(3, static_cast<const CharNoticeWords*>(param)->words);
      return true;
    // The knots go to std::to_string directly because U would first convert them to uint32_t and
    // lose a sign. Two knots print like "[1,2 3,4]", and a count of 0 prints "[]".
    case CHAR_NOTICE_9C: {
      auto* n = static_cast<const CharNotice9C*>(param);
      *out = U(n->value1) + " " + U(n->value2) + " [";
      for (unsigned k = 0; k < n->count; ++k)
        *out += (k ? " " : "") + std::to_string(n->knots[k][0]) + "," + std::to_string(n->knots[k][1]);
      *out += "]";
      return true;
    }
    // As with the knots above, the halves are printed without U so that no conversion to uint32_t
    // comes between.
    case CHAR_NOTICE_9D: {
      auto* n = static_cast<const CharNotice9D*>(param);
      *out = std::to_string(n->halves[0]) + " " + std::to_string(n->halves[1]) + " " + U(n->value);
      return true;
    }
    case CHAR_NOTICE_0C: {
      auto* n = static_cast<const CharNotice0C*>(param);
      *out = U(n->value) + " " + Text(n->text) + " " + Text(n->text2) + " " + U(n->zero) + " " + U(n->value2);
      return true;
    }
    case CHAR_NOTICE_17: {
      auto* n = static_cast<const CharNoticeText17*>(param);
      *out = U(n->value) + " " + Text(n->data);
      return true;
    }
    case CHAR_NOTICE_158: {
      auto* n = static_cast<const CharNotice158*>(param);
      *out = U(n->value1) + " " + Text(n->text1) + " " + U(n->value2) + " " + Text(n->text2) + " " +
             U(n->value3);
      return true;
    }
    // The parameter is read first as the common head and then again as the fuller struct for its
    // kind, so each of those structs must begin with the head's fields.
    case CHAR_NOTICE_EVENT: {
      // The kind picks the shape: the tests use 1 (0xC2), 2 (0xC4), 3 (0xC6),
      // 4 (0xC7, 0xC8), 5 (0xC9), 10 (0xCA) and 12, 13 (0xCC).
      auto* h = static_cast<const CharNoticeEvent*>(param);
      *out = EventHead(*h);
      switch (h->kind) {
        // The field named first is printed last. Kind 2, caster 5, third 0, casterSet 1, scale
        // 0.5, values 7 and 8, data A and first 3 give "2 5 0 1 0.5 [7 8] 'A' 3".
        case 2: {
          auto* n = static_cast<const CharNoticeEventList*>(param);
          *out += " " + Num(n->scale) + " " + Words(n->count, n->values) + " " + Text(n->data) + " " +
                  U(n->first);
          break;
        }
        case 3: {
          auto* n = static_cast<const CharNoticeEventWords*>(param);
          *out += " " + Words(n->count, n->words);
          break;
        }
        // Three kinds share the shape of three fixed values, so the kind in the head is what
        // distinguishes their lines.
        case 4: case 12: case 13: {
          auto* n = static_cast<const CharNoticeEventValues*>(param);
          *out += " " + Words(3, n->values);
          break;
        }
        case 5: {
          auto* n = static_cast<const CharNoticeEventFloat*>(param);
          *out += " " + Num(n->value) + " " + Words(n->count, n->list);
          break;
        }
        // Each pair is one token of value and flag, so the pairs (3, 1) and (4, 0) print as " [3,1
        // 4,0]" after the head.
        case 10: {
          auto* n = static_cast<const CharNoticeEventPairs*>(param);
          *out += " [";
          for (unsigned k = 0; k < n->count; ++k)
            *out += (k ? " " : "") + U(n->pairs[k].value) + "," + U(n->pairs[k].flag);
          *out += "]";
          break;
        }
        // Kind 1 and any kind not listed print the head alone. A new kind with a tail needs its
        // own case, or its extra fields stay out of the line.
        default: break;
      }
      return true;
    }
    // No parameter is expected with these codes. A null one prints "-", and anything else prints
    // "?" without being read, so an unexpected parameter makes the comparison fail instead of
    // crashing the test.
    case CHAR_NOTICE_EVENT_43:
    case CHAR_NOTICE_EVENT_43 + 1:
    case CHAR_NOTICE_EVENT_43 + 2:
    case CHAR_NOTICE_53:
    case CHAR_NOTICE_SCORES_SET:
      *out = param ? "?" : "-";
      return true;
    // Not an error: false sends Payload on to its own switch.
    default:
      return false;
  }
}

// Builds the part of a line after the code. It must run during the broadcast, because it follows
// pointers inside the payload; the returned string holds copies and stays valid afterwards.
std::string Payload(uint32_t code, void* param) {
  // TextPayload gets the first try, so a code given a case in both switches would be formatted
  // there and its case below would have no effect.
  if (std::string text; TextPayload(code, param, &text)) return text;
  switch (code) {
    case CHAR_NOTICE_MAP_POINT:
      return Position(*static_cast<const CharMapPosition*>(param));
    case CHAR_NOTICE_MAP_EXTRA: {
      auto* notice = static_cast<const CharNoticeMapExtra*>(param);
      return std::to_string(notice->mapId) + " " + std::to_string(notice->value);
    }
    // The block is followed without a null test, so this notice has to carry one, unlike those
    // that go through BlockText.
    case CHAR_NOTICE_LOCATION: {
      auto* notice = static_cast<const CharNoticeLocation*>(param);
      const CharNoticeLocationBlock* b = notice->block;
      return std::to_string(notice->zero) + " " + std::to_string(notice->one) + " {" +
             std::to_string(b->kind) + " " + std::to_string(b->value) + " " + std::to_string(b->zero) +
             " " + std::to_string(b->value2) + "}";
    }
    case CHAR_NOTICE_STATS_VIS: {
      auto* notice = static_cast<const CharNoticeStatsVis*>(param);
      return std::to_string(notice->mask) + " " + std::to_string(notice->visibility);
    }
    case CHAR_NOTICE_VOTE_COUNTS: {
      auto* notice = static_cast<const CharNoticeVoteCounts*>(param);
      return std::to_string(notice->value0) + " " + std::to_string(notice->value1);
    }
    // CharTestAscii is used here instead of Text, so a null and an empty text both print as '' and
    // words from 0x80 up print as a question mark.
    case CHAR_NOTICE_VOTE_START: {
      auto* notice = static_cast<const CharNoticeVoteStart*>(param);
      return "'" + CharTestAscii(notice->text) + "' " + std::to_string(notice->value);
    }
    case CHAR_NOTICE_BUFF_SOURCE_ADD: {
      auto* notice = static_cast<const CharNoticeBuffSource*>(param);
      const CharBuffSource* r = notice->record;
      return std::to_string(notice->agent) + " {" + std::to_string(r->skill) + " " +
             std::to_string(r->value) + " " + std::to_string(r->buffId) + " " +
             std::to_string(r->targetAgent) + "}";
    }
    // Target records also carry a duration and a start time, which the source records above lack.
    // The start time is printed as it is, so a test needs a known clock to predict the line.
    case CHAR_NOTICE_BUFF_TARGET_ADD: {
      auto* notice = static_cast<const CharNoticeBuffTarget*>(param);
      const CharBuffTarget* r = notice->record;
      return std::to_string(notice->agent) + " {" + std::to_string(r->skill) + " " +
             std::to_string(r->value) + " " + std::to_string(r->buffId) + " " +
             std::to_string(r->sourceAgent) + " " + Num(r->duration) + " " +
             std::to_string(r->startTime) + "}";
    }
    case CHAR_NOTICE_BUFF_SOURCE_REMOVE: {
      auto* notice = static_cast<const CharNoticeBuffRemove*>(param);
      return std::to_string(notice->agent) + " " + std::to_string(notice->buffId);
    }
    case CHAR_NOTICE_BUFF_TARGET_EXTEND: {
      auto* notice = static_cast<const CharNoticeBuffExtend*>(param);
      return std::to_string(notice->buffId) + " " + std::to_string(notice->value) + " " +
             Num(notice->duration);
    }
    case CHAR_NOTICE_MORALE: {
      auto* notice = static_cast<const CharNoticeAgentValue*>(param);
      return std::to_string(notice->agent) + " " + std::to_string(notice->value);
    }
    // The count is followed by a colon and then the tokens: tokens 5 and 9 give "2: 5 9", and no
    // tokens give "0:".
    case CHAR_NOTICE_OBSERVER_TEAMS: {
      auto* notice = static_cast<const CharNoticeObserverTeams*>(param);
      std::string line = std::to_string(notice->count) + ":";
      for (uint32_t n = 0; n < notice->count; ++n) line += " " + std::to_string(notice->tokens[n]);
      return line;
    }
    // All five codes print the whole challenge record, so a test can also see that a change to one
    // field left the others alone.
    case CHAR_NOTICE_CHALLENGE_ADD:
    case CHAR_NOTICE_CHALLENGE_DETAILS:
    case CHAR_NOTICE_CHALLENGE_POSITION:
    case CHAR_NOTICE_CHALLENGE_ACTIVE:
    case CHAR_NOTICE_CHALLENGE_MARKER: {
      auto* notice = static_cast<const CharNoticeChallenge*>(param);
      return std::to_string(notice->id) + " " + Position(notice->marker) + " " +
             std::to_string(notice->map) + " " + std::to_string(notice->flags);
    }
    case CHAR_NOTICE_CHALLENGE_REMOVE:
    case CHAR_NOTICE_MISSION_LOG_MARK:
    case CHAR_NOTICE_MISSION_LOG_TEXT:
      return std::to_string(static_cast<const CharNoticeId*>(param)->id);
    case CHAR_NOTICE_MISSION_LOG_ADD: {
      auto* notice = static_cast<const CharNoticeMissionLog*>(param);
      return std::to_string(notice->id) + " '" + CharTestAscii(notice->name) + "' " +
             std::to_string(notice->flags);
    }
    // Tells only whether the text is null, empty or has content. The words themselves are not in
    // the line, so a test cannot check them through this notice.
    case CHAR_NOTICE_TEXT_LIST_ADD: {
      auto* notice = static_cast<const CharNoticeText*>(param);
      return (notice->text ? std::string(*notice->text ? "text" : "empty") : std::string("null")) +
             " " + std::to_string(notice->value);
    }
    // The loop covers the whole values array, so adding an element to it lengthens the expected
    // line of all three codes.
    case CHAR_NOTICE_ACCOUNT_CREATED:
    case CHAR_NOTICE_ACCOUNT_NAME:
    case CHAR_NOTICE_ACCOUNT_VALUES: {
      auto* info = static_cast<const CharAccountInfo*>(param);
      std::string line = "'" + CharTestAscii(info->name) + "'";
      for (uint32_t value : info->values) line += " " + std::to_string(value);
      return line;
    }
    // Only the pointer is tested, so a name that is present but empty still counts as named.
    case CHAR_NOTICE_AGENT_NAME: {
      auto* notice = static_cast<const CharNoticeAgentName*>(param);
      return std::to_string(notice->agent) + (notice->name ? " named" : " unnamed");
    }
    case CHAR_NOTICE_TRACKED_ADD:
    case CHAR_NOTICE_TRACKED_REMOVE:
      return std::to_string(static_cast<const CharNoticeAgent*>(param)->agent);
    case CHAR_NOTICE_AGENT_LINK: {
      auto* notice = static_cast<const CharNoticeAgentLink*>(param);
      return std::to_string(notice->key) + " " + std::to_string(notice->value);
    }
    case CHAR_NOTICE_PLAYER_VALUE: {
      auto* notice = static_cast<const CharNoticePlayerValue*>(param);
      return std::to_string(notice->playerId) + " " + std::to_string(notice->value);
    }
    case CHAR_NOTICE_ATTRIB_REMOVED: {
      auto* notice = static_cast<const CharNoticeAttrib*>(param);
      return std::to_string(notice->agent) + " " + std::to_string(notice->attrib);
    }
    case CHAR_NOTICE_VALUE_48:
    case CHAR_NOTICE_BUNDLE_EQUIPPED:
    case CHAR_NOTICE_ATTRIB_POINTS_AVAIL:
    case CHAR_NOTICE_ATTRIB_POINTS_TOTAL:
    case CHAR_NOTICE_PROFESSION_BITS: {
      auto* notice = static_cast<const CharNoticeAgentValue*>(param);
      return std::to_string(notice->agent) + " " + std::to_string(notice->value);
    }
    // Prints the base value before the current one: agent 5 with attribute 17, base 3 and value 5
    // gives "5 17:3/5".
    case CHAR_NOTICE_ATTRIB_RECORD: {
      auto* notice = static_cast<const CharNoticeAttribRecord*>(param);
      const CharAttrib* r = notice->record;
      return std::to_string(notice->agent) + " " + std::to_string(r->id) + ":" +
             std::to_string(r->baseValue) + "/" + std::to_string(r->value);
    }
    case CHAR_NOTICE_PROFESSION: {
      auto* notice = static_cast<const CharNoticeProfession*>(param);
      return std::to_string(notice->agent) + " " + std::to_string(notice->primary) + " " +
             std::to_string(notice->secondary);
    }
    case CHAR_NOTICE_HOTKEY: {
      auto* n = static_cast<const CharNoticeHotKey*>(param);
      return std::to_string(n->agent) + " " + std::to_string(n->hotKey) + " " +
             std::to_string(n->skill) + " " + std::to_string(n->copy);
    }
    case CHAR_NOTICE_HOTKEY_FLAG: {
      auto* n = static_cast<const CharNoticeHotKeyFlag*>(param);
      return std::to_string(n->agent) + " " + std::to_string(n->hotKey) + " " +
             std::to_string(n->value);
    }
    case CHAR_NOTICE_SKILL_PENDING:
    case CHAR_NOTICE_SKILL_CASTING: {
      auto* n = static_cast<const CharNoticeSkillState*>(param);
      return std::to_string(n->agent) + " " + std::to_string(n->skill) + " " +
             std::to_string(n->copy) + " " + std::to_string(n->value);
    }
    case CHAR_NOTICE_SKILL_RECHARGE: {
      auto* n = static_cast<const CharNoticeSkillRecharge*>(param);
      return std::to_string(n->agent) + " " + std::to_string(n->skill) + " " +
             std::to_string(n->copy) + " " + Num(n->value) + " " + Num(n->seconds);
    }
    case CHAR_NOTICE_ADRENALINE_GAIN: {
      auto* n = static_cast<const CharNoticeAdrenalineGain*>(param);
      return std::to_string(n->agent) + " " + Num(n->strike);
    }
    case CHAR_NOTICE_ADRENALINE:
    case CHAR_NOTICE_BUNDLE_REMOVED:
      return std::to_string(static_cast<const CharNoticeAgent*>(param)->agent);
    case CHAR_NOTICE_SKILL_COPY_ADDED: {
      auto* n = static_cast<const CharNoticeSkillCopyAdded*>(param);
      return std::to_string(n->skill) + " " + std::to_string(n->copy) + " " +
             std::to_string(n->value);
    }
    case CHAR_NOTICE_SKILL_COPY_REMOVED: {
      auto* n = static_cast<const CharNoticeSkillCopy*>(param);
      return std::to_string(n->skill) + " " + std::to_string(n->copy);
    }
    // The parameter is the hero's data record itself. The words between the numbers label the
    // fields, since five bare numbers would be hard to tell apart in a failed comparison.
    case CHAR_NOTICE_HERO_ADDED:
    case CHAR_NOTICE_HERO_DISABLED:
    case CHAR_NOTICE_HERO_ENABLED:
    case CHAR_NOTICE_HERO_VALUE: {
      auto* n = static_cast<const CharHeroData*>(param);
      return "hero " + std::to_string(n->hero) + " agent " + std::to_string(n->agent) + " level " +
             std::to_string(n->level) + " flags " + std::to_string(n->flags) + " look " +
             std::to_string(n->look) + " '" + CharTestAscii(n->name) + "'";
    }
    // These codes carry the active hero's record, a different struct from the hero data above, so
    // a hero code must be put in the right one of the two groups.
    case CHAR_NOTICE_HERO_ACTIVATED:
    case CHAR_NOTICE_HERO_AI_MODE:
    case CHAR_NOTICE_HERO_DEACTIVATED:
    case CHAR_NOTICE_HERO_TARGET: {
      auto* n = static_cast<const CharHeroActive*>(param);
      return "hero " + std::to_string(n->hero) + " agent " + std::to_string(n->agent) + " inv " +
             std::to_string(n->inventoryId) + " mode " + std::to_string(n->aiMode) + " target " +
             std::to_string(n->targetAgent);
    }
    case CHAR_NOTICE_PET_ADDED:
    case CHAR_NOTICE_PET_AI_MODE:
    case CHAR_NOTICE_PET_TARGET: {
      auto* n = static_cast<const CharNoticeAgentValue*>(param);
      return std::to_string(n->agent) + " " + std::to_string(n->value);
    }
    case CHAR_NOTICE_HERO_POINT: {
      auto* n = static_cast<const CharNoticeHeroPoint*>(param);
      return std::to_string(n->agent) + " " + Position(n->point);
    }
    // Suits notices that carry a plain number in the pointer; null prints "0". A code whose
    // parameter points to something needs its own case, since its address would differ from run to
    // run.
    default:  // the value itself
      return std::to_string(uintptr_t(param));
  }
}

uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void*) {
  // Messages with lower ids also arrive at this procedure's check and are dropped here, without a
  // line and without reading their parameter. A notice with id 0x10000029 gets a line that starts
  // with "10000029 ".
  if (hdr->msgId >= 0x10000000)
    CharNotices().Add(Hex(hdr->msgId) + " " + Payload(hdr->msgId, param));
  return 0;
}

}  // namespace

// Created on the first call and kept until the process ends. RecorderProc is given no recorder
// pointer and finds its target through this function, so there can be only one.
CharNoticeRecorder& CharNotices() {
  static CharNoticeRecorder recorder;
  return recorder;
}

std::string CharTestAscii(const wchar* text) {
  std::string out;
  // The loop condition also covers a null pointer, which gives an empty string. Each UTF-16 word
  // is judged alone, so a character stored as a surrogate pair becomes two question marks. Control
  // characters below 0x80 pass through unchanged.
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

void CharNoticeRecorder::Listen(std::initializer_list<uint32_t> codes) {
  // The frames are built only when none exist, so a second Listen without Stop adds its codes to
  // the same frame and keeps the earlier ones.
  if (!m_root) {
    IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    m_root = root->msg.m_id;
    m_frame = FrameCreate(m_root, 0, 0, RecorderProc, 0, nullptr);
  }
  for (uint32_t code : codes) FrameRegisterMessage(m_frame, code);
  // Lines recorded before or during the registration are dropped, so the next Take starts with
  // what happens after Listen.
  m_lines.clear();
}

// May be called when Listen never ran, as the root is tested first. Zeroing both ids is what makes
// the next Listen build new frames; a stale root id would make it register codes on a destroyed
// frame.
void CharNoticeRecorder::Stop() {
  if (m_root) FrameDestroy(m_root);
  FrameReleaseIds();
  m_root = m_frame = 0;
  m_lines.clear();
}

// The swap empties the recorder as it hands the lines over, so each line is returned once and a
// second call right after gives an empty list. Tests can therefore check one step at a time.
std::vector<std::string> CharNoticeRecorder::Take() {
  std::vector<std::string> lines;
  lines.swap(m_lines);
  return lines;
}

// The fakes are reset before anything else so that no answers or recorded calls of the previous
// test remain when the setup begins.
void CharTest::SetUp() {
  CharFakesReset();
  CharFakeInstallTextServices();
  // Interactive: the notice recorder's frames need the interactive context.
  m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  // Must come before Listen, which creates its frames in the current context.
  PropContextSet(m_context);
  // A code missing from this list gets no line, even if Payload has a case for it. A new notice
  // therefore has to be added here, and also to one of the two switches unless its parameter is a
  // plain number.
  CharNotices().Listen({CHAR_NOTICE_DIALOG, CHAR_NOTICE_VALUE_48, CHAR_NOTICE_BUNDLE_EQUIPPED,
                        CHAR_NOTICE_BUNDLE_REMOVED, CHAR_NOTICE_CONTROL_LOST_LOG, CHAR_NOTICE_AGENT_NAME,
                        CHAR_NOTICE_CONTROLLED_PLAYER, CHAR_NOTICE_ACCOUNT_CREATED,
                        CHAR_NOTICE_ACCOUNT_NAME, CHAR_NOTICE_ACCOUNT_VALUES,
                        CHAR_NOTICE_TRACKED_ADD, CHAR_NOTICE_TRACKED_REMOVE,
                        CHAR_NOTICE_AGENT_LINK, CHAR_NOTICE_PLAYER_GROUP,
                        CHAR_NOTICE_PLAYER_VALUE, CHAR_NOTICE_ATTRIB_REMOVED,
                        CHAR_NOTICE_ATTRIB_POINTS_AVAIL, CHAR_NOTICE_ATTRIB_POINTS_TOTAL,
                        CHAR_NOTICE_ATTRIB_RECORD, CHAR_NOTICE_PROFESSION_BITS,
                        CHAR_NOTICE_PROFESSION, CHAR_NOTICE_STOPPED,
                        CHAR_NOTICE_MAP_MARKED, CHAR_NOTICE_MAP_MARKER, CHAR_NOTICE_MAP_POINT,
                        CHAR_NOTICE_MAP_EXTRA, CHAR_NOTICE_MAP_FLAGS, CHAR_NOTICE_LOCATION,
                        CHAR_NOTICE_TITLE, CHAR_NOTICE_STAT, CHAR_NOTICE_FACTION_0,
                        CHAR_NOTICE_FACTION_1, CHAR_NOTICE_FACTION_2, CHAR_NOTICE_FACTION_3,
                        CHAR_NOTICE_STATS_VIS, CHAR_NOTICE_VOTE_COUNTS, CHAR_NOTICE_VOTE_START,
                        CHAR_NOTICE_BUFF_TARGET_ADD, CHAR_NOTICE_BUFF_TARGET_EXTEND,
                        CHAR_NOTICE_BUFF_TARGET_REMOVE, CHAR_NOTICE_BUFF_SOURCE_ADD,
                        CHAR_NOTICE_BUFF_SOURCE_REMOVE, CHAR_NOTICE_MORALE,
                        CHAR_NOTICE_OBSERVER_TEAMS, CHAR_NOTICE_TEXT_LIST_ADD,
                        CHAR_NOTICE_TEXT_LIST_RESET, CHAR_NOTICE_CHALLENGE_ADD,
                        CHAR_NOTICE_CHALLENGE_DETAILS, CHAR_NOTICE_CHALLENGE_CLEARED,
                        CHAR_NOTICE_CHALLENGE_POSITION, CHAR_NOTICE_CHALLENGE_REMOVE,
                        CHAR_NOTICE_CHALLENGE_ACTIVE, CHAR_NOTICE_CHALLENGE_MARKER,
                        CHAR_NOTICE_MISSION_LOG_ADD, CHAR_NOTICE_MISSION_LOG_MARK,
                        CHAR_NOTICE_MISSION_LOG_TEXT, CHAR_NOTICE_SKILL_COPY_ADDED,
                        CHAR_NOTICE_SKILL_REPLACED, CHAR_NOTICE_ADRENALINE_GAIN,
                        CHAR_NOTICE_ADRENALINE, CHAR_NOTICE_HOTKEY_FLAG,
                        CHAR_NOTICE_SKILL_PENDING, CHAR_NOTICE_SKILL_CASTING,
                        CHAR_NOTICE_SKILL_RECHARGE, CHAR_NOTICE_HOTKEY, CHAR_NOTICE_SKILLS_OWNED,
                        CHAR_NOTICE_SKILL_COPY_REMOVED, CHAR_NOTICE_HERO_ACTIVATED,
                        CHAR_NOTICE_HERO_ADDED, CHAR_NOTICE_HERO_AI_MODE,
                        CHAR_NOTICE_HERO_DEACTIVATED, CHAR_NOTICE_HERO_DISABLED,
                        CHAR_NOTICE_HERO_ENABLED, CHAR_NOTICE_HERO_VALUE, CHAR_NOTICE_HERO_TARGET,
                        CHAR_NOTICE_PET_ADDED, CHAR_NOTICE_PET_REMOVED, CHAR_NOTICE_PET_AI_MODE,
                        CHAR_NOTICE_PET_TARGET, CHAR_NOTICE_HERO_POINT, CHAR_NOTICE_PET_RENAMED,
                        CHAR_NOTICE_TEXT_PLAYER, CHAR_NOTICE_TEXT_AGENT, CHAR_NOTICE_TEXT_NAMED,
                        CHAR_NOTICE_TEXT_ABOUT, CHAR_NOTICE_TEXT2, CHAR_NOTICE_HINT_SHOW,
                        CHAR_NOTICE_HINT_CLOSE, CHAR_NOTICE_ACCUM_B6, CHAR_NOTICE_ACCUM_B7,
                        CHAR_NOTICE_ACCUM_52, CHAR_NOTICE_ACCUM_B8, CHAR_NOTICE_QUADS,
                        CHAR_NOTICE_EVENT, CHAR_NOTICE_TEXT_28, CHAR_NOTICE_TEXT_29, CHAR_NOTICE_70,
                        CHAR_NOTICE_72, CHAR_NOTICE_73, CHAR_NOTICE_150, CHAR_NOTICE_151,
                        CHAR_NOTICE_153, CHAR_NOTICE_34, CHAR_NOTICE_WORD_35, CHAR_NOTICE_B5,
                        CHAR_NOTICE_A1, CHAR_NOTICE_SKILL_OWNED, CHAR_NOTICE_EVENT_40,
                        CHAR_NOTICE_EVENT_41, CHAR_NOTICE_EVENT_42, CHAR_NOTICE_EVENT_43,
                        CHAR_NOTICE_EVENT_43 + 1, CHAR_NOTICE_EVENT_43 + 2, CHAR_NOTICE_9C,
                        CHAR_NOTICE_9D, CHAR_NOTICE_0C, CHAR_NOTICE_17, CHAR_NOTICE_158,
                        CHAR_NOTICE_B4, CHAR_NOTICE_B9, CHAR_NOTICE_BA, CHAR_NOTICE_53,
                        CHAR_NOTICE_PREFS_SET, CHAR_NOTICE_BB, CHAR_NOTICE_SCORES_SET,
                        CHAR_NOTICE_SCORE_SLICE});
  m_log = LogQueueCreate(0);
}

void CharTest::TearDown() {
  LogQueueDestroy(m_log);
  // Runs while the context is still alive and current, because the character client and the agents
  // are kept in its slots. Lines recorded during this step are thrown away by Stop below.
  CharTestFreeContextAndAgents();
  PropContextDestroy(m_context);
  PropContextSet(nullptr);
  CharNotices().Stop();
  // Takes out the text services that SetUp installed, so they do not stay in place for code that
  // runs after this test.
  CharCliSetTextServicesForTest(nullptr);
}

std::vector<std::string> CharTest::Logs() {
  std::vector<std::string> lines;
  // LogQueueNext needs a place for the severity, but the returned lines hold only the text, so
  // tests cannot tell the severities apart. The loop reads until the queue gives null, which
  // leaves nothing for the next call but newer lines.
  int severity;
  while (const wchar* text = LogQueueNext(m_log, &severity)) lines.push_back(CharTestAscii(text));
  return lines;
}

CCharacter* CharTest::CreateControlledPlayer(uint32_t agent) {
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  // Has to be set before the character is created: the class below is the player base plus the
  // same 4, so the new character already matches the local player while its creation notice is
  // handled. Changing one 4 means changing the other.
  CharCliGetContext()->localPlayerId = 4;
  CreateChar(agent, CHAR_CLASS_PLAYER_BASE + 4);
  // Looked up only after CreateChar has returned, since the character object comes into being
  // through the creation there.
  return CharCliAgentGetChar(agent);
}

void CharTest::CreateChar(uint32_t agent, uint32_t classId, uint32_t teamToken, float x, float y) {
  CreateAgent(agent, KRZ_AGENTDEF_CHAR, classId, teamToken, x, y);
}

void CharTest::CreateAgent(uint32_t agent, uint32_t agentDef, uint32_t classId, uint32_t teamToken,
                           float x, float y) {
  CharTestCreateAgent(agent, agentDef, classId, teamToken, x, y);
}

void CharTest::SetTeamToken(uint32_t agent, uint32_t teamToken) {
  // Both twins must exist, as the lookups are used without a null test. Both tokens are written
  // before the notice goes out, so a handler sees the new team whichever world it reads.
  AgentFind(WORLD_SYNC, agent)->m_teamToken = teamToken;
  AgentFind(WORLD_LOCAL, agent)->m_teamToken = teamToken;
  // Writing the field directly tells nobody, so the notice is posted by hand; without it,
  // listeners would keep working with the old team.
  AgentNotifyPost(AGENT_NOTICE_TEAM, agent, 0, 0);
  AgentNotifyDeliver();
}

void CharTest::ServerEvent(uint32_t agent, uint32_t flags) {
  // The flags travel in the last argument and the one before it stays 0. Posting only queues the
  // notice, and the delivery below is what runs the handlers.
  AgentNotifyPost(AGENT_NOTICE_SERVER_EVENT, agent, 0, flags);
  AgentNotifyDeliver();
}

void CharTest::RemoveAgent(uint32_t agent) {
  AgentRemove(agent);
  AgentNotifyDeliver();
}

void CharTest::SyncAdvance(uint32_t ms) { AgentSyncAdvance(ms); }

void CharTestLoadMap(const MapTestImage& image) {
  // The image takes a detour through a file because MapLoad is given a path, not bytes in memory.
  const MapBytes bytes = image.Build();
  const std::string path = TestMakeDir("charmap") + "/test.map";
  // Built from a pair of iterators because the image may contain zero bytes; a string made from a
  // bare pointer would end at the first one.
  TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
  // A failed ASSERT_TRUE returns from this helper only, and the calling test goes on unless it
  // checks for a fatal failure itself. The macro also requires the function to return void.
  ASSERT_TRUE(MapLoad(TestWidePath(path).c_str(), 0, nullptr, nullptr));
}
