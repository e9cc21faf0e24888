#include "krz/const/consttxtemb.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "krz/const/constprogram.h"
#include "testing/testdir.h"

namespace {

TEST(ConstTxtEmb, ColumnByCodePageClassAndLanguage) {
  // expect[class][language] for classes 0..7 and languages 0..11.
  const unsigned expect[8][12] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // unknown code page
      {0, 0, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0},   // Western
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // Korean
      {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0},   // traditional Chinese
      {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0},   // simplified Chinese
      {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0},   // Japanese
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0},   // central European
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0},  // Cyrillic: a German user sees English
  };
  for (unsigned cls = 0; cls < 8; ++cls)
    for (unsigned lang = 0; lang < 12; ++lang)
      EXPECT_EQ(ConstTxtEmbColumn(cls, lang), expect[cls][lang]) << cls << " " << lang;
  EXPECT_EQ(ConstTxtEmbColumn(8, 3), 0u);
}

TEST(ConstTxtEmb, EveryCellHoldsAText) {
  for (unsigned i = 0; i < TEXTEMBS; ++i) {
    for (unsigned c = 0; c < TEXTEMB_COLUMNS; ++c) {
      const char* text = ConstTxtEmbGetColumn(i, c);
      ASSERT_NE(text, nullptr) << i << " " << c;
      EXPECT_NE(text[0], 0) << i << " " << c;
    }
    EXPECT_NE(ConstTxtEmbGet(i), nullptr);
  }
}

TEST(ConstTxtEmb, ExactTexts) {
  EXPECT_STREQ(ConstTxtEmbGet(0), "Kestrune is currently installed at this location:");
  EXPECT_STREQ(ConstTxtEmbGet(8),
               "Unable To Connect\n\nKestrune is unable to connect to the Zentharo network. "
               "Please verify that your Internet connection is working, or try again in a few "
               "minutes.");
  // The right single quote is UTF-8 E2 80 99.
  EXPECT_STREQ(ConstTxtEmbGet(57),
               "Kestrune has detected that your System\xE2\x80\x99"
               "s Video Card is an unsupported hardware device. Please be certain that your "
               "Video Card meets the minimum system requirements to play Kestrune as intended.");
  EXPECT_STREQ(ConstTxtEmbGet(35), "C:\\Program Files");
  EXPECT_STREQ(ConstTxtEmbGet(71), "&View results");
}

HProfile Settings(const std::u16string& text) {
  HProfile p = ProfileCreate();
  std::u16string t = u"\uFEFF" + text;
  ProfileParseText(p, t.data(), unsigned(t.size()));
  return p;
}

TEST(ConstTxtEmb, SiteTextsFollowTheSettings) {
  HProfile p = Settings(u"[Web]\nProductSite=https://p.test\nSupportSite=https://s.test\n");
  UrlApplySettings(p);
  HandleClose(p);
  const char* product = ConstTxtEmbGet(TEXTEMB_PRODUCT_SITE);
  EXPECT_STREQ(product, "https://p.test");
  EXPECT_STREQ(ConstTxtEmbGet(TEXTEMB_SUPPORT_SITE), "https://s.test");
  p = Settings(u"[Web]\nProductSite=https://q.test\n");
  UrlApplySettings(p);
  HandleClose(p);
  EXPECT_STREQ(ConstTxtEmbGet(TEXTEMB_PRODUCT_SITE), "https://q.test");
  // A text handed out earlier stays valid after the change.
  EXPECT_STREQ(product, "https://p.test");
  UrlResetSettings();
}

TEST(ConstTxtEmbDeath, PastTheTable) {
  EXPECT_ASSERTS(ConstTxtEmbGet(75), "textEmb < TEXTEMBS");
}

TEST(ConstProgram, LicenceAgreements) {
  const uint32_t versions[CONST_EULA_TERRITORIES] = {17, 1, 23, 10, 0, 0, 0};
  unsigned count = 0;
  const uint32_t* core = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  for (unsigned t = 0; t < CONST_EULA_TERRITORIES; ++t) {
    EXPECT_EQ(ConstEulaGet(t)->territory, t);
    EXPECT_EQ(ConstEulaGet(t)->version, versions[t]);
    // Every agreement file the table names is core content: the login shows
    // it before anything else is downloaded.
    for (uint32_t id : ConstEulaGet(t)->fileId) {
      if (id) {
        EXPECT_NE(std::find(core, core + count, id), core + count) << t << " " << id;
      }
    }
  }
  // Territory 0's agreement has a text in every language column.
  for (uint32_t id : ConstEulaGet(0)->fileId) EXPECT_NE(id, 0u);
}

TEST(ConstProgram, ManifestsHoldDistinctUsableIds) {
  // The core manifest holds what the start loads once the download is done
  // (the composite data file, the two sound profiles and the portal login
  // library, and the form file the UI loads as it starts); no manifest names
  // a file the client writes itself, the dependency lists or the program.
  const unsigned counts[3] = {142, 3659, 109};
  const std::set<uint32_t> never = {1, 2, 3, 5, 10, 11, 4096, 4097, 4102, 381276};
  const std::set<uint32_t> startLoads = {13290, 175191, 175192, 376457, ConstFormFileGetId()};
  std::set<uint32_t> all;
  for (unsigned kind = 0; kind < 3; ++kind) {
    unsigned count = 0;
    const uint32_t* ids = ConstManifestGetBaseIds(kind, &count);
    EXPECT_EQ(count, counts[kind]);
    unsigned loaded = 0;
    for (unsigned i = 0; i < count; ++i) {
      EXPECT_NE(ids[i], 0u);
      EXPECT_EQ(never.count(ids[i]), 0u) << ids[i];
      EXPECT_TRUE(all.insert(ids[i]).second) << ids[i];
      loaded += unsigned(startLoads.count(ids[i]));
    }
    EXPECT_EQ(loaded, kind == CONST_MANIFEST_CORE ? 5u : 0u) << kind;
  }
  EXPECT_EQ(ConstManifestGetProgramFileId(), 381276u);
}

TEST(ConstProgramDeath, Bounds) {
  unsigned count;
  EXPECT_ASSERTS(ConstManifestGetBaseIds(3, &count), "No valid case for switch variable 'manifest'");
  EXPECT_ASSERTS(ConstEulaGet(7), "index < arrsize(s_eula)");
  EXPECT_ASSERTS(ConstFontGet(120), "index < arrsize(s_font)");
  EXPECT_ASSERTS(ConstTxtStyleGet(15), "index < arrsize(s_textStyle)");
  EXPECT_ASSERTS(ConstTextGetFileRefs(18), "language < arrsize(s_fileId)");
}

}  // namespace
