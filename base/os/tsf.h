// Text-services framework support: the program's text store that mirrors the
// focused edit control, the sinks that turn the framework's composition,
// candidate and reading elements into private input records (0x8004..0x800A),
// and the state reports. The framework itself is a provider behind
// platform/ime/tsfsys.h; without one TsfInit fails and the classic input-method
// path runs. Everything runs on the device window's thread.
#pragma once
#include "base/os/osinput.h"

// 1 when a provider started, else 0.
int TsfInit();
bool TsfAttach(HWindow window);
void TsfShutdown();
bool TsfIsStarted();
void TsfEnable();
void TsfDisable();
void TsfSetText(const wchar* text, unsigned count);
void TsfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void TsfSetSelection(unsigned caret, unsigned start, unsigned end);
bool TsfPeekMessage(WinMsg* msg);
bool TsfGetMessage(WinMsg* msg);
// True: the keystroke manager ate the key.
bool TsfKeyDown(const WinMsg& msg);
bool TsfKeyUp(const WinMsg& msg);
void TsfCandidateSelect(uint32_t index);
void TsfCandidateClose();
void TsfEndComposition();
void TsfSetUiHidden(bool hidden);
// Posts the input-method state (type 8) for a language.
void TsfReportState(uint16_t language);
// The language state of a language (0 none, 1 Korean, 2 traditional and 3
// simplified Chinese, 4 Japanese).
uint32_t ImeLangOf(uint16_t language);
