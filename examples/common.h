/* Small helpers shared by the examples: result code texts, dotted IPv4
 * addresses in the library's byte order, and finding one device by its address. */
#ifndef DARV_EXAMPLES_COMMON_H
#define DARV_EXAMPLES_COMMON_H

#include <stdio.h>
#include <string.h>

#include "darv.h"

/* What a result code means, in words for the user: the header's list of
 * codes, DARV_RESULT_CODES, gives each one's text. */
static inline const char *ResultText(int code) {
#define RESULT_TEXT_CASE(value, name, text) \
  case name:                                \
    return text;
  switch (code) {
    DARV_RESULT_CODES(RESULT_TEXT_CASE)
    default:
      return "unknown result";
  }
#undef RESULT_TEXT_CASE
}

/* Parses "a.b.c.d" into the library's form: the four octets in network byte
 * order, as they lie in memory. Returns 1 on success. */
static inline int ParseAddress(const char *text, uint32_t *address) {
  unsigned int o[4];
  unsigned char bytes[4];
  char rest;
  int i;
  if (sscanf(text, "%u.%u.%u.%u%c", &o[0], &o[1], &o[2], &o[3], &rest) != 4) return 0;
  for (i = 0; i < 4; ++i) {
    if (o[i] > 255) return 0;
    bytes[i] = (unsigned char)o[i];
  }
  memcpy(address, bytes, 4);
  return 1;
}

/* Writes an address held in network byte order as "a.b.c.d". */
static inline const char *AddressText(uint32_t address, char text[16]) {
  const unsigned char *b = (const unsigned char *)&address;
  snprintf(text, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

/* A device text made safe to print: the bytes come from the network, so
 * control characters (which could move the cursor or forge a line), the
 * backslash, the quote and every byte outside printable ASCII are written as
 * \xNN. `out` needs 4 * n + 1 bytes; the text ends at its first zero byte
 * or after n bytes. */
static inline const char *EscapedText(const char *text, size_t n, char *out) {
  static const char digits[] = "0123456789abcdef";
  size_t i, o = 0;
  for (i = 0; i < n && text[i] != '\0'; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c >= 0x7f || c == '\\' || c == '"') {
      out[o++] = '\\';
      out[o++] = 'x';
      out[o++] = digits[c >> 4];
      out[o++] = digits[c & 15];
    } else {
      out[o++] = (char)c;
    }
  }
  out[o] = '\0';
  return out;
}

static inline const char *MacText(const uint8_t mac[6], char text[18]) {
  snprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

/* Finds the device at `address` with a directed search and copies its
 * record. Returns the search's result code; DSC_OK means *record is set. */
static DSINFO foundRecord;
static inline int DARV_CALL KeepFirst(DSINFO *record) {
  if (record != NULL) foundRecord = *record;
  return 1;
}
static inline int FindDevice(uint32_t address, DSINFO *record) {
  int result;
  int32_t target;
  memcpy(&target, &address, 4);
  dsc_SetSearchOpt(500, 2);
  result = dsc_EnumSearch((int)target, KeepFirst);
  if (result == DSC_OK) *record = foundRecord;
  return result;
}

#endif /* DARV_EXAMPLES_COMMON_H */
