// The content files of a book, in an object file of its own so that tests can
// link a book of their own in its place.
#include "base/rtl/endian.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"

// The constant book record holds the book's own file id at byte 16. The page
// definitions are not among the compiled-in tables yet, so a book lists no
// page files.
void ItemCliBookFiles(uint32_t book, TArray<uint32_t>* files) {
  if (book >= ITEM_BOOKS) return;
  uint32_t fileId = LoadU32(ConstItemGetBook(book) + 16);
  if (fileId) files->Add(fileId);
}
