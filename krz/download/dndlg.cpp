/*
 * Handles device-change input itself, passes other input to the drawn dialog, and supplies the
 * building blocks the download windows share. The text and value setters turn their argument into
 * bytes and end in DownloadDialogSetData, which replaces a control's data by id and marks the
 * dialog dirty. The page background picks its banner by locale and places it with
 * DownloadCentreRect.
 */
#include "krz/download/dndlg.h"

#include <algorithm>
#include <cstring>

#include "base/os/osstr.h"
#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "krz/download/dnart.h"
#include "krz/download/dnctl.h"

void CDownloadDialog::OnInput(const OsMsg& msg) {
  if (msg.type == OS_INPUT_DEVICE_CHANGE) {
    CheckThread();
    // A zero code, such as a removal, stops here too: the base class sees no device-change event.
    if (msg.code) OnDeviceChange();
    return;
  }
  CDrawnDialog::OnInput(msg);
}

void DownloadDialogSetData(CDrawnDialog* dialog, unsigned id, const void* data, unsigned bytes) {
  CDrawnControl* control = dialog->FindById(id);
  ASSERTMSG(control, "control");
  control->SetData(data, bytes);
  dialog->SetDirty();
}

void DownloadDialogSetText(CDrawnDialog* dialog, unsigned id, const char* text) {
  if (!text) text = "";
  // The + 1 sends the terminator as well; a text control given bytes without one shows as empty.
  DownloadDialogSetData(dialog, id, text, unsigned(strlen(text)) + 1);
}

void DownloadDialogSetValue(CDrawnDialog* dialog, unsigned id, uint32_t value) {
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                      uint8_t(value >> 24)};
  DownloadDialogSetData(dialog, id, bytes, 4);
}

WinRect DownloadCentreRect(const WinRect& rect, int32_t width, int32_t height, int32_t clientWidth,
                           int32_t clientHeight) {
  auto place = [](int32_t start, int32_t span, int32_t size, int32_t client, int32_t* outStart,
                  int32_t* outEnd) {
    // The sums are 64-bit so that large coordinates do not overflow. Start 400, span 100, size
    // 200, client 512: 400 + 50 - 100 = 350 would end at 550, so it moves back to 312.
    int64_t at = int64_t(start) + span / 2 - size / 2;
    if (at + size > client) at = int64_t(client) - size;
    int64_t end = at + size;
    // The shift above can itself go below 0 when size exceeds client: start 28, span 460, size
    // 600, client 512 gives -42, then -88, and ends as 0 to 512.
    if (at < 0) {
      at = 0;
      end = std::min<int64_t>(size, client);
    }
    *outStart = int32_t(at);
    *outEnd = int32_t(end);
  };
  WinRect out;
  place(rect.left, rect.right - rect.left, width, clientWidth, &out.left, &out.right);
  place(rect.top, rect.bottom - rect.top, height, clientHeight, &out.top, &out.bottom);
  return out;
}

void DownloadAddPageBackground(CDrawnDialog* dialog) {
  static const uint32_t kStripes[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
  const DownloadArt* banner = DownloadArtPageBanner(OsGetCodePageClass(), OsGetUserLanguage());
  WinRect at = DownloadCentreRect({28, 50, 488, 186}, int32_t(banner->width),
                                  int32_t(banner->height), int32_t(dialog->GetWidth()),
                                  int32_t(dialog->GetHeight()));
  // The pattern comes first so that the banner draws over it.
  dialog->AddControls({new CDnPattern(0, {0, 0, 512, 360}, 4, kStripes),
                       new CDnImage(0, at, banner)});
}

const DownloadArt* DownloadArtGet(unsigned art) {
  ASSERT(art < DOWNLOAD_ARTS);
  return &g_downloadArts[art];
}

const DownloadArt* DownloadArtPageBanner(unsigned codePageClass, uint32_t userLanguage) {
  return DownloadArtGet(codePageClass == 3 && userLanguage == 6 ? DOWNLOAD_ART_FULL
                                                                : DOWNLOAD_ART_BANNER);
}
