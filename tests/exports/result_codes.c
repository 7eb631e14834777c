/* The checks of result_codes.h built as C11 (pedantic, warnings as errors). */
#include "result_codes.h"

int darvtest_CResultCodeProblems(const char **what) { return darvtest_ResultCodeProblems(what); }
