// answers.h - an installation run by answers instead of keys: each question
// of the script answered by name (--answer, --answers, --defaults), typed
// into the question as a user would type it.
#pragma once
#include <string>
#include <vector>

// "NAME=VALUE" checked and kept; false with a one-line *err for an unknown
// name or a value that name cannot take.  A name given again replaces it.
bool answers_add(const std::string& text, std::string* err);
// An answers file: one NAME=VALUE a line; blank lines and lines that start
// with # are skipped.  *err names the file and line of a bad one.
bool answers_read(const std::string& path, std::string* err);
// --defaults: a question without an answer takes the one it proposes.
void answers_use_defaults();
// Any answer, or --defaults, given: the run is one by answers.
bool answers_given();
// Hands the questions to the answers and wraps the front end's key wait:
// a wait gets the keys of the answer, and a wait no answer meets stops the
// run with one line on stderr (status 1).  After the front end is set.
void answers_attach();
void answers_reset();  // nothing given, nothing attached (for tests)
