/*
 * Shows a text button that opens either a fixed web address or a wiki page about a quest, guild,
 * map, skill or profession. Class messages check their argument and store the link as a type and a
 * value, plus a map kind or guild name where needed. Each change rebuilds the button's tool tip,
 * and a click builds the address again from the same fields, so tip and page agree. The frame
 * keeps one child button, which is laid out and measured with the same margins. An address can be
 * built only after a type has been set.
 */
#include "krz/ui/controls/uictlweblink.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uitip.h"

namespace {


constexpr uint32_t BUTTON_STYLES = 0x300;
// Layout and measuring both use these margins; if they differed, the measured size would not fit
// the button as placed.
constexpr uint32_t BUTTON_MARGINS = 0xC4;
constexpr uint32_t STYLE_TALL = 0x1000;
constexpr float TALL_EXTRA = 8;

class WebLink : public UiCtlInstance {
 public:
  FrameId Button() const { return FrameGetChild(m_frameId, UI_CTL_WEBLINK_CHILD_BUTTON); }

  // The button comes first because the tip hangs on it, and type and value are set before
  // UpdateTip because building an address without them asserts.
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    FrameCreate(id, BUTTON_STYLES, UI_CTL_WEBLINK_CHILD_BUTTON, CtlTextBtnProc,
                reinterpret_cast<uintptr_t>(TextEncode(UI_CTL_WEBLINK_CAPTION)), u"Link");
    // The test uses the local copy of the id, so no member is read until the frame is known to
    // have survived creating its button.
    if (!FrameIsValid(id)) return;
    m_type = UI_CTL_WEBLINK_URL;
    m_value = UI_CTL_WEBLINK_FIRST_URL;
    UpdateTip();
    FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->childCode != UI_CTL_WEBLINK_CHILD_BUTTON) return;
    if (rec->code == CTL_TEXTBTN_NOTIFY_CLICKED) {
      char address[UI_CTL_WEBLINK_URL_CHARS];
      BuildAddress(address, sizeof(address));
      UiLaunchUrlString(address);
    } else if (rec->code == CTL_TEXTBTN_NOTIFY_DECODED) {
      FrameNotifyParent(m_frameId, UI_CTL_WEBLINK_NOTIFY_DECODED, rec->value1, 0);
    }
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    if (const FrameId button = Button()) {
      FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
      FrameSetMargins(button, BUTTON_MARGINS, &r, nullptr);
    }
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    const FrameId button = Button();
    if (!button || !msg->result) return;
    FrameRect r{0, 0, msg->width, msg->height};
    Vec2 occupied{};
    FrameMarginsMeasure(button, BUTTON_MARGINS, &r, &occupied, nullptr);
    // The extra 8 is added to the measured height alone: a frame with this style that needs 20 for
    // its button reports 28.
    if (FrameTestStyles(m_frameId, STYLE_TALL)) occupied.y += TALL_EXTRA;
    *msg->result = occupied;
  }

  void OnLanguageChange(const FrameMsgLanguage*) override { UpdateTip(); }

  // Switching the type clears the values of the previous link.
  void SetLink(uint32_t type, uint32_t value, uint32_t mapKind = 0) {
    // Only a guild link reads the name, so moving to another type drops it. The new fields must
    // all be stored before UpdateTip, which builds the address from them.
    if (type != m_type) m_guildName.SetCount(0);
    m_type = type;
    m_value = value;
    m_mapKind = mapKind;
    UpdateTip();
  }

  // Expects a non-null, non-empty name, which the message handler asserts. The terminator is
  // stored too, since PageText stops at it.
  void SetGuild(const wchar* name) {
    m_guildName.SetCount(0);
    for (const wchar* c = name; *c; ++c) m_guildName.Add(*c);
    m_guildName.Add(0);
    m_type = UI_CTL_WEBLINK_GUILD;
    m_value = 0;
    m_mapKind = 0;
    UpdateTip();
  }

  unsigned BuildAddress(char* out, unsigned chars) const;
  void UpdateTip() const;

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

 private:
  // The wiki page text of the link (types 1..5).
  void PageText(char* page, unsigned chars) const;

  uint32_t m_type = UI_CTL_WEBLINK_TYPES;
  uint32_t m_value = 0;
  uint32_t m_mapKind = 0;
  TArray<wchar> m_guildName;
};

// Writes the page part of the wiki address into at most chars characters. Numeric links are
// printed directly; a guild name is player text and is converted and escaped first.
void WebLink::PageText(char* page, unsigned chars) const {
  switch (m_type) {
    case UI_CTL_WEBLINK_QUEST:
      StrPrintfA(page, chars, "Game_link:Quest_%u", m_value);
      break;
    case UI_CTL_WEBLINK_GUILD: {
      // The name with spaces as underscores, in UTF-8, escaped after "Guild:":
      // nothing of it can end the path or start a query or a fragment.
      TArray<wchar> name;
      for (unsigned i = 0; i < m_guildName.Count() && m_guildName[i]; ++i)
        name.Add(m_guildName[i] == u' ' ? u'_' : m_guildName[i]);
      name.Add(0);
      const unsigned bytes = StrUtf8Bytes(name.Data());
      TArray<char> utf8;
      utf8.SetCount(bytes);
      StrToUtf8(utf8.Data(), name.Data(), bytes);
      static const char kPrefix[] = "Guild:";
      constexpr unsigned PREFIX = sizeof(kPrefix) - 1;
      StrCopyA(page, kPrefix, chars);
      // PREFIX is 6, and the escaped name gets what remains: with 100 characters, 94 including its
      // terminator. With 7 or fewer there is no room for a name and the prefix stands alone.
      if (chars > PREFIX + 1) UrlEncode(page + PREFIX, utf8.Data(), chars - PREFIX);
      break;
    }
    case UI_CTL_WEBLINK_MAP: {
      const char* format = "Game_link:Outpost_%u";
      if (m_mapKind == 1) {
        uint32_t kind = 0;
        // The kind is the fourth 32-bit field of the map's record, at byte 12. It is copied out
        // because the record is plain bytes with no promised alignment.
        std::memcpy(&kind, ConstMissionGetClientData(m_value) + 3 * sizeof(kind), sizeof(kind));
        format = kind == UI_CTL_WEBLINK_KIND_EXPLORABLE ? "Game_link:Explorable_%u"
                                                        : "Game_link:Mission_%u";
      }
      StrPrintfA(page, chars, format, m_value);
      break;
    }
    case UI_CTL_WEBLINK_SKILL:
      StrPrintfA(page, chars, "Game_link:Skill_%u", m_value);
      break;
    case UI_CTL_WEBLINK_PROFESSION:
      StrPrintfA(page, chars, "Game_link:Skills_for_profession_%u", m_value);
      break;
    default:
      page[0] = 0;
      break;
  }
}

unsigned WebLink::BuildAddress(char* out, unsigned chars) const {
  ASSERTMSG(chars, "chars");
  out[0] = 0;
  unsigned written = 0;
  if (m_type == UI_CTL_WEBLINK_URL) {
    written = UrlGet(m_value, chars, out);
  } else if (m_type < UI_CTL_WEBLINK_TYPES) {
    // The page text gets only the room the wiki address leaves, so the whole
    // address fits and is never cut inside an escape.
    char base[UI_CTL_WEBLINK_URL_CHARS];
    const unsigned used = UrlGetPage(URL_ID_WIKI_SEARCH, "", sizeof(base), base);
    // The first call is made for the length it returns. If it were 40 of 256 characters, the page
    // would get 216; if the address already fills the buffer, the page gets 1, just its
    // terminator.
    const unsigned room = used + 1 < chars ? chars - used : 1;
    char page[UI_CTL_WEBLINK_URL_CHARS];
    PageText(page, room < sizeof(page) ? room : sizeof(page));
    written = UrlGetPage(URL_ID_WIKI_SEARCH, page, chars, out);
  }
  // Also fires for a link whose type is still the initial UI_CTL_WEBLINK_TYPES, since neither
  // branch above then writes an address.
  ASSERTMSG(out[0], "urlText[0]");
  return written;
}

void WebLink::UpdateTip() const {
  const FrameId button = Button();
  if (!button) return;
  char address[UI_CTL_WEBLINK_URL_CHARS];
  BuildAddress(address, sizeof(address));
  char shown[UI_CTL_WEBLINK_URL_CHARS];
  UiCtlWebLinkTipText(address, shown, sizeof(shown));
  // The address as literal text: the tip never reads it as markup.
  wchar wide[UI_CTL_WEBLINK_URL_CHARS];
  StrFromUtf8(wide, shown, UI_CTL_WEBLINK_URL_CHARS);
  const wchar* coded =
      TextEncodeParams(UI_CTL_WEBLINK_TIP_STRING, uint32_t(TEXT_PARAM_LITERAL_1), wide, 0u);
  // The size is in bytes and counts the terminator, so the tip's copy of the text ends properly.
  FrameSetTip(button, UI_CTL_WEBLINK_TIP_STYLES, UiTipTextProc, coded,
              (StrLen(coded) + 1) * sizeof(wchar));
}

// Claims the whole id range from SET_URL to SET_CAPTION, so the class messages must stay
// contiguous. Returning true means the message is answered with result 0; ids outside the range
// are left to the caller.
bool WebLink::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  if (hdr->msgId < UI_CTL_WEBLINK_MSG_SET_URL || hdr->msgId > UI_CTL_WEBLINK_MSG_SET_CAPTION)
    return false;
  *result = 0;
  // Without an instance in the frame's word there is no link to change, so the message is answered
  // and dropped.
  if (!hdr->param || !*hdr->param) return true;
  WebLink* self = UiCtlInstanceGet<WebLink>(hdr);
  // For the messages whose parameter points to a single 32-bit number; the map, guild and caption
  // messages read theirs differently.
  const auto value = [param] {
    ASSERTMSG(param, "param");
    return *static_cast<const uint32_t*>(param);
  };
  switch (hdr->msgId) {
    case UI_CTL_WEBLINK_MSG_SET_URL: {
      const uint32_t urlId = value();
      ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
      ASSERTMSG(urlId < URL_ID_COUNT, "urlId < URL_IDS");
      self->SetLink(UI_CTL_WEBLINK_URL, urlId);
      break;
    }
    case UI_CTL_WEBLINK_MSG_SET_QUEST: {
      const uint32_t challengeId = value();
      ASSERTMSG(challengeId < UI_CTL_WEBLINK_CHALLENGES, "challengeId < CHALLENGES");
      self->SetLink(UI_CTL_WEBLINK_QUEST, challengeId);
      break;
    }
    case UI_CTL_WEBLINK_MSG_SET_GUILD: {
      const auto* guildName = static_cast<const wchar*>(param);
      ASSERTMSG(guildName, "guildName");
      ASSERTMSG(guildName[0], "guildName[0]");
      self->SetGuild(guildName);
      break;
    }
    case UI_CTL_WEBLINK_MSG_SET_MAP: {
      const auto* msg = static_cast<const UiCtlWebLinkMap*>(param);
      ASSERTMSG(msg, "msg");
      ASSERTMSG(msg->missionId < UI_CTL_WEBLINK_MISSIONS, "msg.missionId < MISSIONS");
      ASSERTMSG(msg->missionMap < UI_CTL_WEBLINK_MISSION_MAPS, "msg.missionMap < MISSION_MAPS");
      self->SetLink(UI_CTL_WEBLINK_MAP, msg->missionId, msg->missionMap);
      break;
    }
    case UI_CTL_WEBLINK_MSG_SET_SKILL: {
      const uint32_t skillId = value();
      ASSERTMSG(skillId < UI_CTL_WEBLINK_SKILLS, "skillId < SKILLS");
      self->SetLink(UI_CTL_WEBLINK_SKILL, skillId);
      break;
    }
    case UI_CTL_WEBLINK_MSG_SET_PROFESSION: {
      const uint32_t professionId = value();
      ASSERTMSG(professionId < UI_CTL_WEBLINK_PROFESSIONS, "professionId < CHAR_PROFESSIONS");
      self->SetLink(UI_CTL_WEBLINK_PROFESSION, professionId);
      break;
    }
    case UI_CTL_WEBLINK_MSG_GET_CAPTION: {
      ASSERTMSG(param, "text");
      auto* out = static_cast<TArray<wchar>*>(param);
      out->SetCount(0);
      // Zeroed so that a missing button gives just the terminator. The loop below adds characters
      // up to and including it.
      wchar buffer[UI_CTL_WEBLINK_URL_CHARS] = {};
      if (const FrameId button = self->Button()) CtlTextBtnGetText(button, buffer, arrsize(buffer));
      for (const wchar* c = buffer;; ++c) {
        out->Add(*c);
        if (!*c) break;
      }
      break;
    }
    case UI_CTL_WEBLINK_MSG_HAS_PAGE:
      ASSERTMSG(param, "out");
      *static_cast<uint32_t*>(param) = 1;
      break;
    case UI_CTL_WEBLINK_MSG_SET_CAPTION:
      ASSERTMSG(param, "codedText");
      if (const FrameId button = self->Button())
        CtlTextBtnSetText(button, static_cast<const wchar*>(param));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

uintptr_t UiCtlWebLinkProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<WebLink>(hdr, param, reply);
}

void UiCtlWebLinkTipText(const char* address, char* out, unsigned chars) {
  ASSERTMSG(address && out && chars, "address");
  const char* rest = address;
  if (!StrCmpIA(rest, "http://", 7))
    rest += 7;
  else if (!StrCmpIA(rest, "https://", 8))
    rest += 8;
  StrCopyA(out, rest, chars);
  if (UiUrlIsWiki(address))
    if (char* slash = StrChrA(out, '/')) *slash = 0;
}
