/* Checks of the header's list of result codes, DARV_RESULT_CODES, written
 * in the subset of C and C++ both compile: result_codes.c runs them built as
 * C11, result_codes_test.cpp built as C++, so both languages' reading of the
 * macro is checked. */
#ifndef DARVTEST_RESULT_CODES_H
#define DARVTEST_RESULT_CODES_H

#include <string.h>

#include "darv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The checks compiled as C: the number of problems, *what the first. */
int darvtest_CResultCodeProblems(const char **what);

#ifdef __cplusplus
}
#endif

/* Every code the header names, written out by hand: the list must hold each
 * of them once, and nothing else. */
static const int darvtest_namedCodes[] = {DSC_OK,    DSC_EFAIL,   DSC_ETIMEOUT, DSC_ENET,   DSC_EABORT, DSC_EINVAL,
                                          DSC_EFILE, DSC_EDEV254, DSC_EDEV252,  DSC_ESLOTS, DSC_ENOMEM, DSC_ENOLOGIN};

struct darvtest_ResultCodeEntry {
  int value; /* the list's number */
  int macro; /* the named macro's value */
  const char *name;
  const char *text;
};

static const struct darvtest_ResultCodeEntry darvtest_resultCodes[] = {
#define DARVTEST_RESULT_ENTRY(value, name, text) {value, name, #name, text},
    DARV_RESULT_CODES(DARVTEST_RESULT_ENTRY)
#undef DARVTEST_RESULT_ENTRY
};

#define DARVTEST_COUNT(a) (sizeof(a) / sizeof((a)[0]))

static int darvtest_ResultCodeProblems(const char **what) {
  const size_t n = DARVTEST_COUNT(darvtest_resultCodes);
  int problems = 0;
  size_t i, j;
  *what = "";
#define DARVTEST_PROBLEM(text)           \
  do {                                   \
    if (problems++ == 0) *what = (text); \
  } while (0)
  if (n != DARVTEST_COUNT(darvtest_namedCodes)) DARVTEST_PROBLEM("the list and the named codes differ in number");
  for (i = 0; i < n; ++i) {
    const struct darvtest_ResultCodeEntry *e = &darvtest_resultCodes[i];
    int found = 0;
    if (e->value != e->macro) DARVTEST_PROBLEM("a value differs from its macro");
    if (e->text == NULL || e->text[0] == '\0') DARVTEST_PROBLEM("an empty text");
    if (strncmp(e->name, "DSC_", 4) != 0) DARVTEST_PROBLEM("a name without DSC_");
    if (i > 0 && !(darvtest_resultCodes[i - 1].value > e->value)) DARVTEST_PROBLEM("not in value order");
    for (j = 0; j < n; ++j) {
      if (j != i && darvtest_resultCodes[j].value == e->value) DARVTEST_PROBLEM("a value listed twice");
      if (j != i && strcmp(darvtest_resultCodes[j].name, e->name) == 0) DARVTEST_PROBLEM("a name listed twice");
    }
    for (j = 0; j < DARVTEST_COUNT(darvtest_namedCodes); ++j) found += darvtest_namedCodes[j] == e->value;
    if (found != 1) DARVTEST_PROBLEM("a listed value that is no named code");
  }
  for (j = 0; j < DARVTEST_COUNT(darvtest_namedCodes); ++j) {
    int found = 0;
    for (i = 0; i < n; ++i) found += darvtest_resultCodes[i].value == darvtest_namedCodes[j];
    if (found != 1) DARVTEST_PROBLEM("a named code not listed exactly once");
  }
  if (n == 0 || darvtest_resultCodes[0].value != DSC_OK) DARVTEST_PROBLEM("the list does not start with DSC_OK");
#undef DARVTEST_PROBLEM
  return problems;
}

#endif
