// token.cpp - the keyword table and the token readers over the character
// source: keywords, words, numbers, file names and quoted texts with macros.
#include "script/token.h"

#include <cstring>
#include <string>

#include "control/error.h"
#include "script/source.h"

namespace {

enum { TOKEN_MAX = 100, STR_MAX = 500 };

struct keyword {
  const char* name;  // upper case, with its '@'
  uint8_t len;       // strlen(name)
};

#define KW(text) {text, sizeof(text) - 1}

// Indexed by token_id: entry n is the keyword whose id is n, so this list and
// the enum in token.h must keep the same order.  The empty entry ends it.
const keyword table[T_COUNT + 1] = {
    KW("INVALID KEYWORD"), KW("@CLS"), KW("@CRC"), KW("@DEFINEDISK"),
    KW("@DEFINEPROJECT"), KW("@DESC"), KW("@ENDDISK"), KW("@ENDGROUPS"),
    KW("@ENDOUTDRIVE"), KW("@ENDPROJECT"), KW("@ENDSUBDIR"), KW("@ENDFINISH"),
    KW("@ENDWELCOME"), KW("@FILE"), KW("@GETGROUPS"), KW("@GETOUTDRIVE"),
    KW("@GETSUBDIR"), KW("@GROUP"), KW("@LABEL"), KW("@INDRIVE"), KW("@NAME"),
    KW("@OUT"), KW("@OUT0K"), KW("@OUT128K"), KW("@OUT360K"), KW("@OUT512K"),
    KW("@OUT720K"), KW("@@"), KW("@OUT1M"), KW("@OUT1440K"), KW("@OUT5M"),
    KW("@OUT10M"), KW("@OUT20M"), KW("@OUT30M"), KW("@OUTDRIVE"), KW("@PAUSE"),
    KW("@PROMPT"), KW("@SELECT"), KW("@SET"), KW("@SUBDIR"), KW("@FINISH"),
    KW("@SYSTEM"), KW("@VERSION"), KW("@WELCOME"), KW("STRING"), KW("NUMBER"),
    KW("@SIZE"), KW("@MACRO"), KW("@SETMACRO"), KW("@APPENDTO"),
    KW("@DECOMPRESS"), KW("@GETENV"), KW("@EXECUTE"), KW("@VERIFY"),
    KW("@BEGINLIB"), KW("@ENDLIB"), KW("@OUTABS"), KW("@REQUIRES"), KW("@CHDIR"),
    KW("@CHDRIVE"), KW("@GETOPTION"), KW("@OPTION"), KW("@ENDOPTION"),
    KW("@OUTDRIVE2"), KW("@REQUIRES2"), KW("@SCRIPTSIZE"), KW("@PATH"),
    KW("@FILES"), KW("@BUFFERS"), KW("@SHELL"), KW("@LASTDRIVE"), KW("@BREAK"),
    KW("@STACKS"), KW("@ON"), KW("@OFF"), KW("@SETAUTOEXEC"), KW("@ENDAUTOEXEC"),
    KW("@SETCONFIG"), KW("@ENDCONFIG"), KW("@VERBATIM"), KW("@DEVICE"),
    KW("@HARDDISK"), {"", 0},
};
#undef KW

static_assert(T_AT == 27 && T_STRING == 44 && T_NUMBER == 45 && T_GETENV == 51 &&
              T_REQUIRES == 57 && T_SHELL == 69 && T_HARDDISK == 81 && T_COUNT == 82);

struct token_state {
  char buf[TOKEN_MAX + 1];  // text of the last token
  int len;                  // characters in buf
  int pending;              // id handed back by unget_token
  bool has_pending;         // pending holds a token
  uint16_t number;          // last get_number value
  uint32_t lnumber;         // last get_long value
  int line;                 // script line on which the last token began
  int pending_line;         // the line of the pending token
};

token_state tok;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Byte tables for script_take_run: letters and digits; the characters of a
// file name.  Made at compile time, so that no start-up order matters.
struct char_tables {
  bool alnum[256] = {};
  bool fname[256] = {};
  constexpr char_tables() {
    constexpr const char* marks = ".:\\/$&#@!%'`(){}-_";
    for (int c = 0; c < 256; c++) {
      alnum[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      fname[c] = alnum[c];
      for (const char* m = marks; *m; m++)
        if (*m == c) fname[c] = true;
    }
  }
};
constexpr char_tables chars;
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

void buf_clear() {
  tok.len = 0;
  tok.buf[0] = '\0';
}

void buf_add(int c) {
  if (tok.len < TOKEN_MAX) {
    tok.buf[tok.len++] = char(c);
    tok.buf[tok.len] = '\0';
  }
}

char* copy_text(const char* text, size_t len, const char* tag) {
  char* out = static_cast<char*>(s_calloc(len + 2, 1, tag));
  std::memcpy(out, text, len);
  return out;
}

int lookup() {
  for (int id = 0; id < T_COUNT; id++)
    if (table[id].len == tok.len && std::memcmp(table[id].name, tok.buf, tok.len) == 0)
      return id;
  return T_INVALID;
}

// The word of get_text into the token buffer; false when the input ended first.
bool read_word(int handle) {
  buf_clear();
  skip_white(handle);
  while (tok.len < TOKEN_MAX) {
    int c = script_getc(handle, 1);
    if (c == SRC_EOF) {
      unreadch(SRC_EOF);
      return false;
    }
    if (is_blank(c)) {
      unreadch(c);
      return true;
    }
    buf_add(c);
  }
  return true;  // cut here; the rest is the next token
}

// Digits with value = value * 10 + digit in 32 bits; with suffixes, K and M
// multiply what has been read so far.  A number that runs into the end of the
// input is 0.
uint32_t read_number(int handle, bool suffixes) {
  skip_white(handle);
  if (!is_digit(peekch(handle))) syntax_expected("a number");
  buf_clear();
  uint32_t value = 0;
  for (;;) {
    int c = script_getc(handle, 1);
    if (is_digit(c)) {
      value = value * 10u + uint32_t(c - '0');
    } else if (suffixes && (c == 'K' || c == 'k')) {
      value *= 1024u;
    } else if (suffixes && (c == 'M' || c == 'm')) {
      value *= 1024000u;
    } else {
      unreadch(c);
      return c == SRC_EOF ? 0 : value;
    }
  }
}

// The quoted text being collected by get_str, held below its 500-byte limit.
struct str_work {
  std::string text;
  void add(const char* s) {
    if (text.size() + std::strlen(s) >= STR_MAX)
      fatal("%s", "String exceeds maximum length of 500 bytes: get_str");
    text += s;
  }
  void add(char c) {
    const char s[2] = {c, '\0'};
    add(s);
  }
  // A character kept as it is, NUL included.
  void keep(char c) {
    if (text.size() + 1 >= STR_MAX) fatal("%s", "String exceeds maximum length of 500 bytes: get_str");
    text += c;
  }
};

const char* need(const char* value, const char* macro_error) {
  if (!value) fatal("%s", macro_error);
  return value;
}

// Appends what the macro keyword just read stands for.
void add_macro(int handle, project* p, int id, str_work* w) {
  switch (id) {
    case T_INVALID:
      syntax_unexpected(tok.buf);
    case T_AT:
      w->add('@');
      return;
    case T_INDRIVE:
      if (p && p->in_drive) w->add(p->in_drive);
      return;
    case T_OUTDRIVE:
      if (!p || !p->out_drive) fatal("%s", "@OUTDRIVE is not defined: get_str");
      w->add(p->out_drive);
      return;
    case T_OUTDRIVE2:
      if (!p || !p->out_drive2) fatal("%s", "@OUTDRIVE is not defined: get_str");
      w->add(p->out_drive2);
      return;
    case T_NAME:
      w->add(need(p ? p->name : nullptr, "@NAME is not defined: get_str"));
      return;
    case T_VERSION:
      w->add(need(p ? p->version : nullptr, "@VERSION is not defined: get_str"));
      return;
    case T_SUBDIR: {
      const char* dir = need(p ? p->subdir : nullptr, "@SUBDIR is not defined: get_str");
      // The subdirectory brings its own backslashes: one written just before
      // it, and an escaped one just after it, are absorbed.
      if (w->text.size() >= 2 && w->text.back() == '\\') w->text.pop_back();
      w->add(dir);
      int c = script_getc(handle, 0);
      if (c == '\\' && peekch(handle) == '\\') {
        script_getc(handle, 1);
      } else {
        unreadch(c);
      }
      return;
    }
    default:
      w->add(keyword_name(id));
      return;
  }
}

}  // namespace

int get_token(int handle) {
  buf_clear();
  if (tok.has_pending) {
    tok.has_pending = false;
    tok.line = tok.pending_line;
    return tok.pending;
  }
  skip_white(handle);
  tok.line = line_number();  // the next character is the token's first
  // Mostly it is not blank: read once, not looked at and pushed back first.
  int c = script_getc(handle, 1);
  if (is_blank(c) || c == '/') {
    unreadch(c);
    c = get_nonblank(handle);
  }
  if (c == SRC_EOF) return T_EOF;
  if (c == '@') {
    buf_add('@');
    int next = script_getc(handle, 1);
    if (next == '@') {
      buf_add('@');
      return T_AT;
    }
    while (tok.len < TOKEN_MAX && (is_letter(next) || is_digit(next))) {
      buf_add(upper(next));
      int from = tok.len;
      tok.len += int(script_take_run(chars.alnum, tok.buf + tok.len, size_t(TOKEN_MAX - tok.len)));
      for (int i = from; i < tok.len; i++) tok.buf[i] = char(upper(tok.buf[i]));
      tok.buf[tok.len] = '\0';
      next = script_getc(handle, 1);
    }
    unreadch(next);
    return lookup();
  }
  unreadch(c);
  if (is_digit(c)) {
    get_number(handle);
    return T_NUMBER;
  }
  if (is_letter(c)) {
    read_word(handle);
    return T_STRING;
  }
  buf_add(c);
  return T_INVALID;
}

void unget_token(int id) {
  tok.pending = id;
  tok.pending_line = tok.line;
  tok.has_pending = true;
}

uint16_t get_number(int handle) {
  tok.number = uint16_t(read_number(handle, false));
  return tok.number;
}

uint32_t get_long(int handle) {
  tok.lnumber = read_number(handle, true);
  return tok.lnumber;
}

char* get_text(int handle) {
  if (!read_word(handle)) return nullptr;
  return copy_text(tok.buf, size_t(tok.len), "get_text");
}

char* get_fname(int handle) {
  buf_clear();
  skip_white(handle);
  int c = script_getc(handle, 1);
  if (!fname_char_ok(c)) {
    if (c != SRC_EOF) buf_add(c);
    syntax_unexpected(tok.buf);
  }
  for (;;) {
    buf_add(c);
    if (tok.len < TOKEN_MAX) {  // the plain run that follows, at once
      tok.len += int(script_take_run(chars.fname, tok.buf + tok.len, size_t(TOKEN_MAX - tok.len)));
      tok.buf[tok.len] = '\0';
    }
    if (tok.len == TOKEN_MAX) break;  // cut here; the rest is the next token
    c = script_getc(handle, 1);
    if (!fname_char_ok(c)) {
      unreadch(c);
      break;
    }
  }
  return copy_text(tok.buf, size_t(tok.len), "get_fname");
}

namespace {

// A quoted text; a command text keeps a NUL it holds (other texts drop it).
char* read_str(int handle, project* p, bool command) {
  skip_white(handle);
  expect_text(handle, "\"");
  str_work w;
  for (;;) {
    int c = script_getc(handle, 1);
    if (c == '"') break;
    if (c == SRC_EOF) {
      unreadch(SRC_EOF);
      return nullptr;
    }
    if (c == '\\') {
      switch (script_getc(handle, 1)) {
        case 'b': w.add('\b'); break;
        case 'n': w.add('\n'); break;
        case 't': w.add('\t'); break;
        case 'a': w.add('\a'); break;
        case '"': w.add('"'); break;
        case '\\': w.add('\\'); break;
        default: syntax_unexpected("character following \\");
      }
    } else if (c == '@') {
      unreadch(c);
      add_macro(handle, p, get_token(handle), &w);
    } else if (command) {
      w.keep(char(c));
    } else {
      w.add(char(c));
    }
  }
  return copy_text(w.text.c_str(), w.text.size(), "get_str");
}

}  // namespace

char* get_str(int handle, project* p) { return read_str(handle, p, false); }

char* get_command(int handle, project* p) { return read_str(handle, p, true); }

void expect_text(int handle, const char* literal) {
  skip_white(handle);
  for (const char* l = literal; *l; l++)
    if (script_getc(handle, 1) != (unsigned char)*l) syntax_expected(literal);
}

bool fname_char_ok(int c) { return c >= 0 && c < 256 && chars.fname[c]; }

bool path_char_ok(int c) { return fname_char_ok(c); }

const char* token_text() { return tok.buf; }

const char* keyword_name(int id) {
  return (id >= 0 && id < T_COUNT) ? table[id].name : "";
}

int token_line() { return tok.line; }

uint16_t number_value() { return tok.number; }
uint32_t long_value() { return tok.lnumber; }

void token_reset() {
  buf_clear();
  tok.has_pending = false;
  tok.pending = 0;
  tok.number = 0;
  tok.lnumber = 0;
  tok.line = tok.pending_line = 0;
}
