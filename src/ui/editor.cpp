// editor.cpp - the one-line field editor: cursor by character and by word,
// insert and overwrite, deletion, and a character filter per field kind.
#include "ui/editor.h"

#include <cstring>
#include <string>

#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum : uint8_t { K_BS = 0x08, K_ENTER = 0x0D, K_ESC = 0x1B };
enum : uint8_t {
  S_HOME = 0x47, S_END = 0x4F, S_LEFT = 0x4B, S_RIGHT = 0x4D, S_UP = 0x48, S_DOWN = 0x50,
  S_INS = 0x52, S_DEL = 0x53, S_CLEFT = 0x73, S_CRIGHT = 0x74, S_CEND = 0x75, S_CHOME = 0x77,
};

// Lives outside the field so that an Ins pressed in one prompt still holds in the next;
// editor_reset brings insert mode back.
struct editor_state {
  bool insert = true;  // insert mode; kept from one field to the next
};
editor_state es;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_word(int c) { return is_digit(c) || is_alpha(c); }

// The field being edited.
struct field {
  int row, col, width;
  char fill;
  // The caller's buffer, edited in place. It needs width + 1 bytes, because a full field has its
  // terminator at text[width].
  char* text;
  int len;     // characters in text
  int pos;     // where the next character goes, 0..len
  uint8_t attr;
};

// Shows the text from pos to its end and one fill cell after it.
void show_tail(const field& f, int from) {
  vputs_at(f.row, f.col + from, f.text + from, f.attr);
  // One fill cell is enough because an edit shortens the text by at most one character; a full
  // field has no cell left to fill.
  if (f.len < f.width) {
    char cell[2] = {f.fill, '\0'};
    vputs_at(f.row, f.col + f.len, cell, f.attr);
  }
}

void mode_shape() {
  if (es.insert)
    cursor_block();
  else
    cursor_line();
}

// Runs again when Esc empties the field: len is then 0, so the fill string covers the whole width
// and wipes the old text.
void start(field& f) {
  f.len = int(std::strlen(f.text));
  if (f.len > f.width) {
    // The field shows and keeps no more than its width.
    f.text[f.width] = '\0';
    f.len = f.width;
  }
  f.pos = f.len;
  cursor_hide();
  std::string fill(size_t(f.width - f.len), f.fill);
  vputs_at(f.row, f.col + f.len, fill.c_str(), f.attr);
  vputs_at(f.row, f.col, f.text, f.attr);
  mode_shape();
}

// Needs pos > 0. With "AB CD" and pos 5, j runs back from 4 to the blank at 2 and pos becomes 3;
// from there the next call reaches 0.
void word_left(field& f) {
  int j = f.pos - 1;
  if (!is_word(uint8_t(f.text[j])))
    while (j > 0 && !is_word(uint8_t(f.text[j]))) j--;
  while (j > 0 && is_word(uint8_t(f.text[j]))) j--;
  f.pos = j == 0 ? 0 : j + 1;
}

// Needs pos < len. The character at pos is passed unread, then the rest of its word and the gap:
// in "AB CD" pos 0 goes to 3, and 3 goes to 5, the end.
void word_right(field& f) {
  int j = f.pos + 1;
  while (j < f.len && is_word(uint8_t(f.text[j]))) j++;
  while (j < f.len && !is_word(uint8_t(f.text[j]))) j++;
  f.pos = j;
}

// Needs pos < len. As len drops first, len - pos counts just the characters behind the deleted
// one: for "ABC" at pos 1, one byte moves.
void delete_at(field& f) {
  f.len--;
  std::memmove(f.text + f.pos, f.text + f.pos + 1, size_t(f.len - f.pos));
  f.text[f.len] = '\0';
  show_tail(f, f.pos);
}

// Acts on an extended key; returns the key that ends editing, or 0.
int extended(field& f, uint8_t scan) {
  switch (scan) {
    case S_HOME: case S_CHOME:
      f.pos = 0;
      break;
    case S_END: case S_CEND:
      f.pos = f.len;
      break;
    case S_LEFT:
      if (f.pos == 0) beep(); else f.pos--;
      break;
    case S_RIGHT:
      if (f.pos == f.len) beep(); else f.pos++;
      break;
    case S_CLEFT:
      if (f.pos == 0) beep(); else word_left(f);
      break;
    case S_CRIGHT:
      if (f.pos == f.len) beep(); else word_right(f);
      break;
    case S_INS:
      es.insert = !es.insert;
      mode_shape();
      break;
    case S_DEL:
      if (f.pos == f.len) beep(); else delete_at(f);
      break;
    case S_UP: case S_DOWN:
      return scan;
    default:
      break;
  }
  return 0;
}

void typed(field& f, int kind, uint8_t k) {
  if (!field_char_ok(kind, k)) {
    beep();
  } else if (f.len >= f.width && k != K_BS) {
    beep();  // a full field takes nothing more, in either mode
  } else if (k == K_BS && f.pos == 0) {
    beep();
  } else if (k == K_BS) {
    // The + 1 takes the terminator along: Backspace in "ABC" at pos 2 moves "C" and the zero byte
    // down, leaving "AC".
    std::memmove(f.text + f.pos - 1, f.text + f.pos, size_t(f.len - f.pos + 1));
    f.len--;
    f.pos--;
    show_tail(f, f.pos);
  } else if (es.insert) {
    std::memmove(f.text + f.pos + 1, f.text + f.pos, size_t(f.len - f.pos + 1));
    f.text[f.pos] = char(k);
    f.len++;
    show_tail(f, f.pos);
    f.pos++;
  } else {
    f.text[f.pos] = char(k);
    // Overwriting at the end of the text appends, so only then does the length grow and the
    // terminator move.
    if (f.pos == f.len) f.text[++f.len] = '\0';
    char cell[2] = {char(k), '\0'};
    vputs_at(f.row, f.col + f.pos, cell, f.attr);
    f.pos++;
  }
}

}  // namespace

void editor_reset() { es = editor_state{}; }

int field_char_ok(int kind, int c) {
  // Editing keys pass for every kind, so typed can handle Backspace after this filter.
  if (c == K_BS || c == K_ENTER || c == K_ESC) return 1;
  if (c < 0 || c >= 0x80) return 0;
  switch (kind) {
    case 0:
      return c >= 0x20 && c <= 0x7E;
    case 1:
      return is_digit(c);
    case 2:
      // strchr also finds the string's terminator, so without the zero test a zero code would pass
      // as a file-name character.
      return is_word(c) || (c != 0 && std::strchr(":$&#@!%'`()-{}_/\\.", c) != nullptr);
    case 3:
      return is_word(c);
    case 4:
      return is_alpha(c);
    case 5:
      return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default:
      return 0;
  }
}

int edit_field(int row, int col, int width, char fill, char* text, int kind, uint8_t attr) {
  field f{row, col, width < 0 ? 0 : width, fill, text, 0, 0, attr};
  // Read before start, which hides the cursor and then sets the insert or overwrite shape.
  uint16_t shape = get_cursor_shape();
  start(f);
  int done = 0;
  while (!done) {
    // Needed on every pass, since vputs_at leaves the cursor behind the text it drew.
    set_cursor(f.row, f.col + f.pos);
    uint8_t k = get_key();
    if (k == K_ENTER) {
      f.text[f.len] = '\0';
      done = K_ENTER;
    } else if (k == K_ESC) {
      // The first Esc empties a filled field and editing goes on; only Esc in an empty field ends
      // it.
      if (f.len == 0) {
        done = K_ESC;
      } else {
        f.text[0] = '\0';
        start(f);
      }
    } else if (k == 0) {
      // A zero from get_key means the next call gives the scan code. Up and Down come back nonzero
      // and end the loop, with the text kept.
      done = extended(f, get_key());
    } else {
      typed(f, kind, k);
    }
  }
  set_cursor_shape(shape);
  return done;
}
