// Chat languages.
#pragma once

// Whether chat supports the language (every one but 7).
bool ChatIsLanguageSupported(unsigned language);
