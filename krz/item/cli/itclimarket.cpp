// Quote lists: the quotes the server sends one by one (at most
// MODCLI_LIST_LIMIT waiting), committed into one of six lists.
#include "base/rtl/time.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

void NotifyList(uint32_t list) {
  ItemNoticeWords notice = {{list}};
  ModCliNotify(ITEM_NOTICE_QUOTES, &notice);
}

}  // namespace

void ItemCliQuoteAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t age) {
  TArray<Quote>& pending = ItemCliGetContext()->pendingQuotes;
  if (!ModCliListHasRoom(ITEM_CLI_NAME, 0x156, pending.Count())) return;
  // A quote's time is the low 32 bits of the seconds since 2001-01-01.
  uint32_t now = uint32_t(TimeGetSeconds());
  // The message carries an age, so the stored time is the clock minus that age: at 1000 seconds an
  // age of 40 is stored as 960. The subtraction is unsigned and wraps modulo 2^32, like the clock
  // value itself.
  pending.Add({a, b, c, now - age});
}

void ItemCliQuoteCommit(uint32_t list, uint32_t value) {
  ItemCliContext* context = ItemCliGetContext();
  // A reference to the pointer, so a newly made list lands in the context. The index is not
  // checked here: the caller keeps it below ITEM_QUOTE_LISTS, as OnQuoteCommit does.
  QuoteList*& quotes = context->quoteLists[list];
  if (!quotes)
    quotes = new QuoteList();
  else
    quotes->quotes.Free();
  // With nothing pending the list still exists, but empty, and takes the new value.
  if (context->pendingQuotes.Count()) quotes->quotes = std::move(context->pendingQuotes);
  quotes->value = value;
  NotifyList(list);
}

void ItemCliQuoteRemoveItem(uint32_t itemId) {
  ItemCliContext* context = ItemCliGetContext();
  for (uint32_t list = 0; list < ITEM_QUOTE_LISTS; ++list) {
    QuoteList* quotes = context->quoteLists[list];
    if (!quotes) continue;
    TArray<Quote>& array = quotes->quotes;
    for (unsigned n = 0; n < array.Count(); ++n) {
      if (array[n].a != itemId) continue;
      // The last quote fills the gap, so the order of the list is not kept. Only the first match
      // in each list goes.
      array[n] = *array.Last();
      array.Cut(array.Count() - 1);
      NotifyList(list);
      break;
    }
  }
}

void ItemCliQuoteReset(ItemCliContext* context, bool notify) {
  for (uint32_t list = 0; list < ITEM_QUOTE_LISTS; ++list) {
    QuoteList*& quotes = context->quoteLists[list];
    if (!quotes) continue;
    delete quotes;
    quotes = nullptr;
    // The pointer is already null here, so whoever reacts to the notice finds no list.
    if (notify) NotifyList(list);
  }
  context->pendingQuotes.Free();
}
