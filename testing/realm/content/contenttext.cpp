// The agreement texts the login shows: one UTF-16 text (with its leading
// mark) for every file the licence table (ConstEulaGet) names, whatever the
// territory and language column, so real tables need no change here.
#include <set>
#include <string>

#include "krz/const/constprogram.h"
#include "testing/realm/content/contentparts.h"

void ContentAddAgreements(ContentFiles* files) {
  std::set<uint32_t> made;
  for (unsigned t = 0; t < CONST_EULA_TERRITORIES; ++t) {
    const ConstEula* row = ConstEulaGet(t);
    if (!row->version) continue;
    for (uint32_t id : row->fileId) {
      if (!id || !made.insert(id).second) continue;
      const std::string what =
          "territory " + std::to_string(t) + ", version " + std::to_string(row->version);
      const std::u16string text =
          u"\xFEFFLocal realm agreement (" + std::u16string(what.begin(), what.end()) +
          u")\r\n\r\nThis is the local realm's placeholder agreement. It is shown where the "
          u"real agreement text of the deployment will be; accepting it lets you go on to "
          u"character selection.\r\n";
      std::vector<uint8_t> bytes;
      for (char16_t c : text) ContentPut16(&bytes, c);
      ContentAdd(files, id, "agreement", "agreement of territory " + std::to_string(t),
                 std::move(bytes));
    }
  }
}
