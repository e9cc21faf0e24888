// The composite data file: for each profession 1..10 of race 0 a skeleton and
// the seven parts a player is composed of (face, hair, four bare parts,
// emblem), each entry naming one model file per sex. The class and list
// layout is the test builder's least player (CpsTestPlayerData), repeated
// per profession with the content's own model ids.
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "testing/realm/content/contentparts.h"

namespace {

// {class, list types} of the seven parts, in entry order after the skeleton.
struct Part {
  unsigned cls;
  std::vector<unsigned> lists;
};
const Part kParts[CONTENT_PLAYER_PARTS] = {{11, {10, 11}}, {13, {12, 13}}, {3, {3}}, {4, {4}},
                                           {5, {5}},       {6, {6}},       {9, {9}}};
constexpr unsigned kSkeletonClass = 1, kSkeletonList = 1;

CpsTestEntry Entry(unsigned cls, unsigned profession, uint32_t sex0, uint32_t sex1) {
  CpsTestEntry e;
  e.header = CpsTestHeader(cls, profession);
  e.file[COMPOSITE_FILE_GEOMETRY0] = sex0;
  e.file[COMPOSITE_FILE_SEX1] = sex1;
  return e;
}

}  // namespace

void ContentAddComposite(ContentFiles* files) {
  CpsTestData data;
  data.races = 1;
  data.entries.emplace_back();  // entry 0: none
  for (unsigned p = 1; p <= CONTENT_PROFESSIONS; ++p) {
    const uint16_t skeleton = uint16_t(data.entries.size());
    data.entries.push_back(
        Entry(kSkeletonClass, p, ContentPlayerSkeleton(p, 0), ContentPlayerSkeleton(p, 1)));
    data.lists.push_back({0, p, kSkeletonList, {skeleton}});
    for (unsigned n = 0; n < CONTENT_PLAYER_PARTS; ++n) {
      const uint16_t id = uint16_t(data.entries.size());
      data.entries.push_back(
          Entry(kParts[n].cls, p, ContentPlayerPart(p, n, 0), ContentPlayerPart(p, n, 1)));
      for (unsigned type : kParts[n].lists) data.lists.push_back({0, p, type, {id}});
    }
  }
  ContentAdd(files, COMPOSITE_DATA_FILE_ID, "composite", "composite data", CpsTestBuild(data));
}
