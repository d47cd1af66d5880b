// token.h - the keyword table and the token readers.
#pragma once
#include <cstdint>
#include "project.h"

// Token ids; the numbering is part of the script language.
enum token_id : int {
  T_EOF = -1, T_INVALID = 0, T_CLS, T_CRC, T_DEFINEDISK, T_DEFINEPROJECT, T_DESC,
  T_ENDDISK, T_ENDGROUPS, T_ENDOUTDRIVE, T_ENDPROJECT, T_ENDSUBDIR, T_ENDFINISH,
  T_ENDWELCOME, T_FILE, T_GETGROUPS, T_GETOUTDRIVE, T_GETSUBDIR, T_GROUP, T_LABEL,
  T_INDRIVE, T_NAME, T_OUT, T_OUT0K, T_OUT128K, T_OUT360K, T_OUT512K, T_OUT720K,
  T_AT, T_OUT1M, T_OUT1440K, T_OUT5M, T_OUT10M, T_OUT20M, T_OUT30M, T_OUTDRIVE,
  T_PAUSE, T_PROMPT, T_SELECT, T_SET, T_SUBDIR, T_FINISH, T_SYSTEM, T_VERSION,
  T_WELCOME, T_STRING, T_NUMBER, T_SIZE, T_MACRO, T_SETMACRO, T_APPENDTO,
  T_DECOMPRESS, T_GETENV, T_EXECUTE, T_VERIFY, T_BEGINLIB, T_ENDLIB, T_OUTABS,
  T_REQUIRES, T_CHDIR, T_CHDRIVE, T_GETOPTION, T_OPTION, T_ENDOPTION, T_OUTDRIVE2,
  T_REQUIRES2, T_SCRIPTSIZE, T_PATH, T_FILES, T_BUFFERS, T_SHELL, T_LASTDRIVE,
  T_BREAK, T_STACKS, T_ON, T_OFF, T_SETAUTOEXEC, T_ENDAUTOEXEC, T_SETCONFIG,
  T_ENDCONFIG, T_VERBATIM, T_DEVICE, T_HARDDISK,
  T_COUNT  // 82
};

int get_token(int handle);
void unget_token(int id);
uint16_t get_number(int handle);
uint32_t get_long(int handle);
char* get_text(int handle);
char* get_fname(int handle);
char* get_str(int handle, project* p);
// A command text (@SYSTEM, @EXECUTE): a quoted text read as get_str reads
// one, but a NUL in it is kept, so that the text ends there as a DOS command
// line does; what follows it up to the closing quote is read and not run.
char* get_command(int handle, project* p);
void expect_text(int handle, const char* literal);
bool fname_char_ok(int c);
bool path_char_ok(int c);
const char* token_text();           // the token buffer
const char* keyword_name(int id);   // the table's spelling, "INVALID KEYWORD" for 0
// The line on which the last token began (line_number() may be past it,
// when the token ended its line).
int token_line();
uint16_t number_value();
uint32_t long_value();
void token_reset();                 // no pending token, empty buffer
