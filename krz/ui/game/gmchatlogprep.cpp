// The chat line's preparation: the decoded line rewritten so that what a
// player wrote is only ever quoted text, with template links made into links.
#include <algorithm>
#include <string>

#include "krz/ui/game/gmchatlog.h"

namespace {

constexpr uint32_t kChannelGuide = 11;      // paragraph tags split the message
constexpr uint32_t kChannelNoLinks1 = 3;    // no template links
constexpr uint32_t kChannelNoLinks2 = 12;
constexpr uint32_t kTemplateTypes = 2;
constexpr uint32_t kFirstLinkIndex = 2;

const std::u16string kQuote = u"<quote>";
const std::u16string kQuoteCount = u"<quote=";
const std::u16string kParagraph = u"<p>";

void AppendNumber(std::u16string* out, uint64_t value) {
  const std::string digits = std::to_string(value);
  out->append(digits.begin(), digits.end());
}

bool StartsWith(const std::u16string& text, size_t at, const std::u16string& prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

class Composer {
 public:
  Composer(const GmChatLogPrepareEnv& env, std::u16string* out) : m_env(env), m_out(out) {}

  bool Suppressed() const { return m_suppressed; }

  // Runs the filter over a piece of shown text (it keeps the length, or empties
  // the piece when a suppress entry matched: the whole line goes then).
  std::u16string Filter(const std::u16string& piece) {
    if (piece.empty() || !m_env.filter) return piece;
    std::u16string work = piece;
    work.push_back(0);
    m_env.filter(work.data(), m_env.filterLevel);
    std::u16string result(work.c_str());
    if (result.empty()) m_suppressed = true;
    return result;
  }
  // "<quote=N>" and the piece as it was filtered.
  void Quote(const std::u16string& piece) { QuoteFiltered(Filter(piece)); }
  void QuoteFiltered(const std::u16string& piece) {
    m_out->append(kQuoteCount);
    AppendNumber(m_out, piece.size());
    m_out->push_back(u'>');
    m_out->append(piece);
  }
  void Raw(const std::u16string& text) { m_out->append(text); }

  // The markup before the message: kept, with its plain text filtered. A
  // "<quote=N>" there makes the next N characters plain.
  void Prefix(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] != u'<') {
        size_t end = text.find(u'<', i);
        if (end == std::u16string::npos) end = text.size();
        Raw(Filter(text.substr(i, end - i)));
        i = end;
        continue;
      }
      size_t close = text.find(u'>', i);
      if (close == std::u16string::npos) close = text.size() - 1;
      const std::u16string tag = text.substr(i, close + 1 - i);
      Raw(tag);
      i = close + 1;
      uint64_t count = 0;
      if (QuoteCount(tag, &count)) {
        const size_t n = size_t(std::min<uint64_t>(count, text.size() - i));
        Raw(Filter(text.substr(i, n)));
        i += n;
      }
    }
  }

  // "[name;code]" links of the message from its start; returns where the scan
  // ended.
  size_t Links(const std::u16string& message, uint32_t channel,
               std::vector<GmChatLogLink>* links) {
    size_t pos = 0;
    uint32_t index = kFirstLinkIndex;
    for (;;) {
      const size_t open = message.find(u'[', pos);
      if (open == std::u16string::npos) break;
      const size_t close = message.find(u']', open + 1);
      if (close == std::u16string::npos) break;
      const size_t semi = message.find(u';', open + 1);
      if (semi == std::u16string::npos || semi > close) break;
      const std::u16string name = message.substr(open + 1, semi - open - 1);
      const std::u16string code = message.substr(semi + 1, close - semi - 1);
      if (name.empty() || code.empty()) break;
      const uint32_t type = m_env.templateType ? m_env.templateType(code.c_str(), m_env.user)
                                               : kTemplateTypes;
      if (type >= kTemplateTypes) break;
      const std::u16string shown = Filter(name);
      const wchar* disclaimer = m_env.disclaimer ? m_env.disclaimer(type, m_env.user) : nullptr;
      Quote(message.substr(pos, open - pos));
      Raw(u"<a=");
      AppendNumber(m_out, index);
      Raw(u" color=@Quest>[");
      Raw(disclaimer ? disclaimer : u"");
      Raw(u"</a><a=");
      AppendNumber(m_out, index);
      Raw(u" color=");
      AppendNumber(m_out, m_env.channelColor);
      Raw(u">");
      QuoteFiltered(shown);
      Raw(u"</a><a=");
      AppendNumber(m_out, index);
      Raw(u" color=@Quest>]</a>");
      if (links) links->push_back({index, code, shown, type});
      ++index;
      pos = close + 1;
    }
    (void)channel;
    return pos;
  }

  // "<quote=N>" with a decimal N (the only form the log writes).
  static bool QuoteCount(const std::u16string& tag, uint64_t* count) {
    if (!StartsWith(tag, 0, kQuoteCount)) return false;
    uint64_t value = 0;
    size_t i = kQuoteCount.size();
    if (i >= tag.size() || tag[i] < u'0' || tag[i] > u'9') return false;
    for (; i < tag.size() && tag[i] >= u'0' && tag[i] <= u'9'; ++i)
      value = std::min<uint64_t>(value * 10 + (tag[i] - u'0'), 0xFFFFFFFFu);
    *count = value;
    return true;
  }

 private:
  const GmChatLogPrepareEnv& m_env;
  std::u16string* m_out;
  bool m_suppressed = false;
};

}  // namespace

bool GmChatLogPrepareLine(const wchar* decoded, uint32_t channel, const GmChatLogPrepareEnv& env,
                          std::u16string* out, std::vector<GmChatLogLink>* links) {
  out->clear();
  if (links) links->clear();
  const std::u16string text = decoded ? decoded : u"";
  Composer composer(env, out);
  const size_t quote = text.find(kQuote);
  if (quote == std::u16string::npos) {
    // No message: the whole line is the system's markup.
    composer.Prefix(text);
  } else {
    composer.Prefix(text.substr(0, quote));
    std::u16string message = text.substr(quote + kQuote.size());
    // Channel 11: paragraph tags end quoted segments (the tags are dropped);
    // the first other "<" ends the split.
    if (channel == kChannelGuide) {
      size_t start = 0;
      for (;;) {
        const size_t lt = message.find(u'<', start);
        if (lt == std::u16string::npos || !StartsWith(message, lt, kParagraph)) break;
        composer.Quote(message.substr(start, lt - start));
        start = lt + kParagraph.size();
      }
      message.erase(0, start);
    }
    size_t rest = 0;
    if (channel != kChannelNoLinks1 && channel != kChannelNoLinks2)
      rest = composer.Links(message, channel, links);
    composer.Quote(message.substr(rest));
  }
  if (composer.Suppressed()) {
    out->clear();
    if (links) links->clear();
  }
  return !out->empty();
}
