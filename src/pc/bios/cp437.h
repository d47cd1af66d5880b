// cp437.h - code page 437, the PC's character set, as the host shows it:
// each code as its Unicode glyph (UTF-8), or as the nearest ASCII character.
#pragma once
#include <cstdint>

// The glyph of code c in UTF-8 (NUL shows as a space; never a control character).
const char* cp437_utf8(uint8_t c);
// The glyph of code c as a Unicode code point (NUL gives a space).
uint32_t cp437_unicode(uint8_t c);
// The nearest printable ASCII character to the glyph of code c.
char cp437_ascii(uint8_t c);
// The code 80h-FFh whose glyph is the code point, or -1 when none is.
int cp437_from_unicode(uint32_t cp);
