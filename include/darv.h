/* darv: client library for networked serial device servers.
 *
 * Every export returns a 32-bit result code: 1 for success, a negative
 * DSC_E* code for failure. On 32-bit Windows every export and every callback
 * uses the standard calling convention (callee pops); the DLL exports the
 * decorated names (_dsc_Attach@8).
 *
 * Threads: calls on different handles may run at once on different threads;
 * a caller never shares one handle between threads at the same time, and
 * serialises dsc_Attach, dsc_Detach and dsc_UpdateDSINFO with every other
 * call on that handle.
 */
#ifndef DARV_H
#define DARV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define DARV_CALL __stdcall
#else
#define DARV_CALL
#endif

#if defined(_WIN32) || !defined(__GNUC__)
#define DARV_API
#else
#define DARV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define DARV_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define DARV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Result codes. */
#define DSC_OK 1
#define DSC_EFAIL (-1)     /* refused by the device, or a reply that does not fit */
#define DSC_ETIMEOUT (-2)  /* no acceptable reply in the attempts allowed */
#define DSC_ENET (-3)      /* socket failure; also every call while the library is unusable */
#define DSC_EABORT (-4)    /* the ProgressProc returned 0 */
#define DSC_EINVAL (-5)    /* bad handle, null pointer, value out of range; device status 251 */
#define DSC_EFILE (-6)     /* a file named by the caller cannot be opened */
#define DSC_EDEV254 (-7)   /* device status 254 */
#define DSC_EDEV252 (-9)   /* device status 252 or 255; firmware file of the wrong form */
#define DSC_ESLOTS (-10)   /* dsc_Attach: all 512 slots in use */
#define DSC_ENOMEM (-11)   /* dsc_Attach: no memory for the record */
#define DSC_ENOLOGIN (-12) /* the handle has no login connection */

#define DSC_MAX_HANDLES 512
#define DSC_FLAG_DIRECT 0x01 /* reached without temporary host route and ARP entry */

/* Device record. Addresses are IPv4 in network byte order. */
typedef struct DSINFO {
  uint32_t productCode;
  uint16_t modelCode;
  uint8_t flags;
  uint8_t reserved0;
  uint32_t deviceAddress;
  uint32_t targetAddress;
  uint32_t localAddress;
  uint8_t macAddress[6];
  uint8_t reserved1[2];
} DSINFO;

DARV_STATIC_ASSERT(sizeof(DSINFO) == 28, "DSINFO is 28 bytes");
DARV_STATIC_ASSERT(offsetof(DSINFO, productCode) == 0, "DSINFO.productCode");
DARV_STATIC_ASSERT(offsetof(DSINFO, modelCode) == 4, "DSINFO.modelCode");
DARV_STATIC_ASSERT(offsetof(DSINFO, flags) == 6, "DSINFO.flags");
DARV_STATIC_ASSERT(offsetof(DSINFO, deviceAddress) == 8, "DSINFO.deviceAddress");
DARV_STATIC_ASSERT(offsetof(DSINFO, targetAddress) == 12, "DSINFO.targetAddress");
DARV_STATIC_ASSERT(offsetof(DSINFO, localAddress) == 16, "DSINFO.localAddress");
DARV_STATIC_ASSERT(offsetof(DSINFO, macAddress) == 20, "DSINFO.macAddress");

/* Progress and abort callback: (code, phase, percent, user value). Return 0
 * to abort the running operation. */
typedef int(DARV_CALL *ProgressProc)(int code, int phase, int percent, int userValue);

/* Search callback: a new device's record, or NULL at the end of a pass.
 * Return 0 to stop the search. The record is valid until dsc_EnumSearch
 * returns; copy what you keep. */
typedef int(DARV_CALL *SearchProc)(DSINFO *record);

/* Library set-up and device records. */
DARV_API int DARV_CALL dsc_Attach(const DSINFO *record, int *handle);
DARV_API int DARV_CALL dsc_Detach(int handle);
DARV_API int DARV_CALL dsc_UpdateDSINFO(int handle, const DSINFO *record);
DARV_API int DARV_CALL dsc_LibSetTimeout(int handle, int timeoutMs, int retries);
DARV_API int DARV_CALL dsc_LibSetProc(int handle, ProgressProc proc, int userValue);
DARV_API int DARV_CALL dsc_LibSetUpgTimeout(int handle, int upgradeTimeoutMs);
/* Library-wide; reports nothing. A negative argument keeps its field. */
DARV_API void DARV_CALL dsc_SetSearchOpt(int timeoutMs, int passes);

/* Query transport, search and record refresh. */
DARV_API int DARV_CALL dsc_Locate(int handle, int value);
/* address: IPv4 in network byte order for a directed search; 0 or -1 broadcast. */
DARV_API int DARV_CALL dsc_EnumSearch(int address, SearchProc proc);
DARV_API int DARV_CALL dsc_GetDSINFO(int handle, DSINFO *record);

/* Login connection. */
DARV_API int DARV_CALL dsc_Login(int handle, const char *password);
DARV_API int DARV_CALL dsc_Logout(int handle);
DARV_API int DARV_CALL dsc_SaveAndRestart(int handle);
DARV_API int DARV_CALL dsc_Restart(int handle);

/* ==== Transfers: firmware and file upgrades, configuration banks, log retrieval, user application control ==== (section: transfer) */
/* ==== end of section: transfer ==== */

/* ==== Identity and system status ==== (section: identity) */

/* Queries below need no login; commands need one (DSC_ENOLOGIN without,
 * before any traffic), except dsc_SetSDKDevFlag. Multi-byte fields of the
 * records are copied between the wire (little-endian) and memory unchanged;
 * the library gives them no meaning.
 *
 * Short replies: a query refuses a reply that ends before the last byte it
 * reads (DSC_EFAIL) and then writes nothing to its outputs; the network
 * status tables keep only the entries that arrived whole. After any result
 * other than DSC_OK the outputs must not be used. */

/** File system information: the first 48 reply payload bytes of query 17,
 * unchanged. All 48 are written on success; nothing after a short reply. */
typedef struct FsInfoRecord {
  uint8_t bytes[48];
} FsInfoRecord;
DARV_STATIC_ASSERT(sizeof(FsInfoRecord) == 48, "FsInfoRecord is 48 bytes");
DARV_STATIC_ASSERT(offsetof(FsInfoRecord, bytes) == 0, "FsInfoRecord.bytes");

/** User application information (query 21); each field from the same
 * payload offset. On success every field but reserved50 is written; after a
 * short reply (less than the 56 payload bytes) nothing is. */
typedef struct ApInfoRecord {
  /** Zero-terminated text: the device's text cut to 39 characters, always
   * terminated, zeros after it. */
  char text[40];
  uint32_t dword40;
  uint16_t word44;
  uint8_t byte46;
  uint8_t byte47;
  uint8_t byte48;
  uint8_t byte49;
  uint8_t reserved50[2]; /**< never written by dsc_GetAPInfo */
  uint32_t dword52;
} ApInfoRecord;
DARV_STATIC_ASSERT(sizeof(ApInfoRecord) == 56, "ApInfoRecord is 56 bytes");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, text) == 0, "ApInfoRecord.text");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, dword40) == 40, "ApInfoRecord.dword40");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, word44) == 44, "ApInfoRecord.word44");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, byte46) == 46, "ApInfoRecord.byte46");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, byte47) == 47, "ApInfoRecord.byte47");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, byte48) == 48, "ApInfoRecord.byte48");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, byte49) == 49, "ApInfoRecord.byte49");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, reserved50) == 50, "ApInfoRecord.reserved50");
DARV_STATIC_ASSERT(offsetof(ApInfoRecord, dword52) == 52, "ApInfoRecord.dword52");

/** Kernel information (query 22); each field from the same payload offset.
 * Written whole on success; nothing after a short reply. */
typedef struct KernelInfoRecord {
  uint32_t dword0;
  uint32_t dword4;
  uint32_t dword8;
  uint16_t word12;
  uint16_t word14;
} KernelInfoRecord;
DARV_STATIC_ASSERT(sizeof(KernelInfoRecord) == 16, "KernelInfoRecord is 16 bytes");
DARV_STATIC_ASSERT(offsetof(KernelInfoRecord, dword0) == 0, "KernelInfoRecord.dword0");
DARV_STATIC_ASSERT(offsetof(KernelInfoRecord, dword4) == 4, "KernelInfoRecord.dword4");
DARV_STATIC_ASSERT(offsetof(KernelInfoRecord, dword8) == 8, "KernelInfoRecord.dword8");
DARV_STATIC_ASSERT(offsetof(KernelInfoRecord, word12) == 12, "KernelInfoRecord.word12");
DARV_STATIC_ASSERT(offsetof(KernelInfoRecord, word14) == 14, "KernelInfoRecord.word14");

/** One entry of the device's network status table: bytes 0 to 14 as the
 * device sent them, byte15 always 0. An entry that did not arrive whole is
 * never returned: it stays zero and is not counted. */
typedef struct NetstatEntry {
  uint32_t dword0;
  uint32_t dword4;
  uint16_t word8;
  uint16_t word10;
  uint8_t byte12;
  uint8_t byte13;
  uint8_t byte14;
  uint8_t byte15; /**< always 0, whatever the device sent */
} NetstatEntry;
DARV_STATIC_ASSERT(sizeof(NetstatEntry) == 16, "NetstatEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, dword0) == 0, "NetstatEntry.dword0");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, dword4) == 4, "NetstatEntry.dword4");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, word8) == 8, "NetstatEntry.word8");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, word10) == 10, "NetstatEntry.word10");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, byte12) == 12, "NetstatEntry.byte12");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, byte13) == 13, "NetstatEntry.byte13");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, byte14) == 14, "NetstatEntry.byte14");
DARV_STATIC_ASSERT(offsetof(NetstatEntry, byte15) == 15, "NetstatEntry.byte15");

#define DSC_NETSTAT_MAX 256        /* most entries one network status call returns */
#define DSC_NETSTAT_PAGE_LIMIT 256 /* most requests one dsc_GetNetstat_ex sends */

/** Reads the device's name (query 16, no login).
 * @param name out: 40 bytes; the name cut to 39 characters, always
 * terminated (byte 39 included), zeros after it
 * @return DSC_OK; DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * DSC_EFAIL for a reply without the whole 40-byte field; the transport's
 * codes otherwise. */
DARV_API int DARV_CALL dsc_GetName(int handle, char *name);
/** Reads the file system information (query 17, no login).
 * @param info out: the 48 bytes
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetFsInfo(int handle, FsInfoRecord *info);
/** Reads the debug setting (query 19, no login).
 * @param value out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetDebug(int handle, int *value);
/** Reads the device's network status table in one reply (query 20, no
 * login).
 * @param max entries the caller's array holds, 1 to 256 (sent big-endian)
 * @param count out: entries returned, at most max and never more than
 * arrived whole
 * @param entries out: max entries; on success all max are written, those
 * beyond count as zeros
 * @return as dsc_GetName; DSC_EINVAL also for max outside 1 to 256. A reply
 * without its 2-byte count is refused (DSC_EFAIL) and writes nothing. */
DARV_API int DARV_CALL dsc_GetNetstat(int handle, int max, int *count, NetstatEntry *entries);
/** Reads the network status table page by page (query 29, no login): each
 * request asks for the entries still wanted (16 bits big-endian) from a
 * start index (16 bits little-endian, 0 first, then the reply's cursor + 1),
 * until the device answers cursor 0, max entries have arrived, or
 * DSC_NETSTAT_PAGE_LIMIT requests have been sent (a device that keeps
 * answering empty pages with a non-zero cursor cannot hold the call; each
 * page that makes progress adds an entry, so the limit never cuts a table
 * short that a device delivers).
 * @param max entries the caller's array holds, 1 to 256
 * @param count out: entries gathered (written only on DSC_OK)
 * @param entries out: max entries, zeroed first, then filled in order
 * @return DSC_OK, also when the page limit ends the call; as dsc_GetNetstat
 * otherwise. A failed page (time-out, a reply without its count and cursor)
 * ends the call with its code; the entries gathered until then stay in the
 * array but count is not written. */
DARV_API int DARV_CALL dsc_GetNetstat_ex(int handle, int max, int *count, NetstatEntry *entries);
/** Reads the user application information (query 21, no login).
 * @param info out: the record; reserved50 not written
 * @return as dsc_GetName (a reply must hold all 56 payload bytes). */
DARV_API int DARV_CALL dsc_GetAPInfo(int handle, ApInfoRecord *info);
/** Reads the kernel information (query 22, no login); as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetKernelInfo(int handle, KernelInfoRecord *info);
/** Reads the user application status (query 23, no login).
 * @param status out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetAPStatus(int handle, int *status);
/** Reads the environment mode (query 24, no login); as dsc_GetAPStatus. */
DARV_API int DARV_CALL dsc_GetEnvironmentMode(int handle, int *mode);
/** Reads the console setting (query 25, no login); as dsc_GetAPStatus. */
DARV_API int DARV_CALL dsc_GetConsole(int handle, int *value);

/** Sets the device's name (command 16, login needed). Payload: the name and
 * zeros up to 40 bytes.
 * @param name at most 39 characters (a longer one: DSC_EINVAL)
 * @return DSC_OK; DSC_EINVAL for a bad handle, null pointer or long name;
 * DSC_ENOLOGIN without a login (all before any traffic); the device's or
 * the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetName(int handle, const char *name);
/** Changes the device's password (command 17, login needed). The 40-byte
 * payload: a fresh random nonce T (4 bytes, little-endian), the new password
 * padded with zeros to 16 bytes XOR MD5(login password, T little-endian), T
 * big-endian, and MD5(new password, T big-endian). When this handle's own
 * login sent the password itself rather than a digest, the new password and
 * a zero byte are written over the start of that last field.
 * The handle keeps the password it logged in with: secrets sent later on
 * the same login connection are still masked with it (the device unmasks
 * with the password the connection logged in with).
 * @param newPassword at most 15 characters; may be empty
 * @return as dsc_SetName. */
DARV_API int DARV_CALL dsc_SetPassword(int handle, const char *newPassword);
/** Sets the device's private key (command 10, login needed): the payload of
 * dsc_SetPassword with the key in place of the password, and always the
 * digest in its last field.
 * @param key at most 14 characters
 * @return as dsc_SetName. */
DARV_API int DARV_CALL dsc_SetPrivateKey(int handle, const char *key);
/** Sets the debug setting (command 19, login needed).
 * @param value only its lowest byte is sent; higher bytes are dropped
 * @return DSC_OK; DSC_EINVAL for a bad handle; DSC_ENOLOGIN; the device's
 * or the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetDebug(int handle, int value);
/** Sets the console setting (command 25, login needed); as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetConsole(int handle, int value);
/** Sets the SDK development flag (command 15). Tests the handle only: on a
 * handle without a login it returns DSC_ENET (no connection to send on) and
 * sends nothing.
 * @param value only its lowest byte is sent */
DARV_API int DARV_CALL dsc_SetSDKDevFlag(int handle, int value);
/** Returns the device to its factory defaults (command 23 without payload,
 * login needed); results as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetToFactoryDefault(int handle);

/* The watchdog calls have C++ linkage: the library exports them under the
 * platform compiler's type-encoding names, given below. C++ callers call
 * them as declared. C callers look them up by those names
 * (GetProcAddress, dlsym) and call through the pointer types. */
typedef int(DARV_CALL *DscGetWatchdogProc)(int handle, int *enabled);
typedef int(DARV_CALL *DscSetWatchdogProc)(int handle, int value);
#if defined(_WIN32)
#define DSC_GETWATCHDOG_SYMBOL "?dsc_GetWatchdog@@YGHHPAH@Z"
#define DSC_SETWATCHDOG_SYMBOL "?dsc_SetWatchdog@@YGHHH@Z"
#else
#define DSC_GETWATCHDOG_SYMBOL "_Z15dsc_GetWatchdogiPi"
#define DSC_SETWATCHDOG_SYMBOL "_Z15dsc_SetWatchdogii"
#endif
#ifdef __cplusplus
} /* extern "C" */
/** Reads the watchdog switch (query 18, no login).
 * @param enabled out: 1 when the device's 16-bit value is not 0, else 0
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetWatchdog(int handle, int *enabled);
/** Sets the watchdog switch (command 18, login needed).
 * @param value only its lowest byte is sent
 * @return as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetWatchdog(int handle, int value);
extern "C" {
#endif

/* ==== end of section: identity ==== */

/* ==== Time settings ==== (section: time) */

/* Queries need no login; commands need one (DSC_ENOLOGIN without, before any
 * traffic). Short replies: a query refuses a reply that ends before the last
 * byte it reads (DSC_EFAIL) and then writes nothing to its outputs. */

/** The device's own form of a date and time: eight 16-bit fields,
 * little-endian on the wire, copied unchanged. */
typedef struct TimeRecord {
  uint16_t year;  /**< counted from 1900: 124 is 2024 */
  uint16_t month; /**< counted from 0: January is 0 */
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
} TimeRecord;
DARV_STATIC_ASSERT(sizeof(TimeRecord) == 16, "TimeRecord is 16 bytes");
DARV_STATIC_ASSERT(offsetof(TimeRecord, year) == 0, "TimeRecord.year");
DARV_STATIC_ASSERT(offsetof(TimeRecord, month) == 2, "TimeRecord.month");
DARV_STATIC_ASSERT(offsetof(TimeRecord, dayOfWeek) == 4, "TimeRecord.dayOfWeek");
DARV_STATIC_ASSERT(offsetof(TimeRecord, day) == 6, "TimeRecord.day");
DARV_STATIC_ASSERT(offsetof(TimeRecord, hour) == 8, "TimeRecord.hour");
DARV_STATIC_ASSERT(offsetof(TimeRecord, minute) == 10, "TimeRecord.minute");
DARV_STATIC_ASSERT(offsetof(TimeRecord, second) == 12, "TimeRecord.second");
DARV_STATIC_ASSERT(offsetof(TimeRecord, milliseconds) == 14, "TimeRecord.milliseconds");

/** Layout-identical to the Windows SYSTEMTIME (same field names, sizes and
 * offsets): on Windows pass a SYSTEMTIME through a pointer cast. Declared
 * on every platform, so the header needs no windows.h. */
typedef struct DARV_SYSTEMTIME {
  uint16_t wYear;  /**< full year, 2024 */
  uint16_t wMonth; /**< 1 to 12 */
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
} DARV_SYSTEMTIME;
DARV_STATIC_ASSERT(sizeof(DARV_SYSTEMTIME) == 16, "DARV_SYSTEMTIME is 16 bytes");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wYear) == 0, "DARV_SYSTEMTIME.wYear");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wMonth) == 2, "DARV_SYSTEMTIME.wMonth");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wDayOfWeek) == 4, "DARV_SYSTEMTIME.wDayOfWeek");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wDay) == 6, "DARV_SYSTEMTIME.wDay");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wHour) == 8, "DARV_SYSTEMTIME.wHour");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wMinute) == 10, "DARV_SYSTEMTIME.wMinute");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wSecond) == 12, "DARV_SYSTEMTIME.wSecond");
DARV_STATIC_ASSERT(offsetof(DARV_SYSTEMTIME, wMilliseconds) == 14, "DARV_SYSTEMTIME.wMilliseconds");

#define DSC_TIME_ZONES 70 /* zone indexes 0 to 69 of dsc_Set_TimeZone_Index */

/** Reads the device's clock (query 26, no login).
 * @param record out: the 16 payload bytes, unchanged
 * @return DSC_OK; DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * DSC_EFAIL for a reply without the 16 bytes; the transport's codes
 * otherwise. */
DARV_API int DARV_CALL dsc_GetTime(int handle, TimeRecord *record);
/** Reads the device's clock as a SYSTEMTIME (query 26, no login): the device
 * record with 1900 added to the year and 1 to the month (16-bit
 * arithmetic), the other six fields unchanged.
 * @param time out: written only on DSC_OK
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_GetWinTime(int handle, DARV_SYSTEMTIME *time);
/** Reads the time server's name (query 27, no login).
 * @param server out: 40 bytes; the name cut to 39 characters, always
 * terminated (byte 39 included), zeros after it
 * @return as dsc_GetTime (a reply must hold the whole 40-byte field). */
DARV_API int DARV_CALL dsc_GetTimeServer(int handle, char *server);
/** Reads the time zone (query 28, no login).
 * @param offset out: UTC offset in seconds, signed, positive east
 * @param index out: the device's zone index
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_GetTimeZone(int handle, int *offset, int *index);
/** Reads the zone index alone (query 28, no login).
 * @param index out: stored 0 first, then the index on DSC_OK; stays 0 after
 * any other result
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_Get_TimeZone_Index(int handle, int *index);

/** Sets the device's clock (command 26, login needed): the record, unchanged
 * and unchecked.
 * @return DSC_OK; DSC_EINVAL for a bad handle or null pointer; DSC_ENOLOGIN
 * without a login (both before any traffic); the device's or the
 * transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetTime(int handle, const TimeRecord *record);
/** Sets the device's clock from a SYSTEMTIME (command 26, login needed): a
 * copy is converted (a year up to 1900 becomes 0, else year - 1900; month 0
 * stays 0, else month - 1) and sent; the caller's structure is never
 * changed, so a retry sends the same time.
 * @return as dsc_SetTime. */
DARV_API int DARV_CALL dsc_SetWinTime(int handle, const DARV_SYSTEMTIME *time);
/** Sets the time server's name (command 27, login needed). Payload: the name
 * and zeros up to 40 bytes.
 * @param server at most 39 characters (a longer one: DSC_EINVAL before any
 * traffic)
 * @return as dsc_SetTime. */
DARV_API int DARV_CALL dsc_SetTimeServer(int handle, const char *server);
/** Sets the time zone (command 28, login needed): offset and index as
 * signed 32-bit little-endian values, unchecked.
 * @param offset UTC offset in seconds, positive east
 * @param index the device's zone index
 * @return DSC_OK; DSC_EINVAL for a bad handle; DSC_ENOLOGIN; the device's or
 * the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetTimeZone(int handle, int offset, int index);
/** Sets the time zone by index (command 28, login needed): sends the offset
 * of the library's table of 70 zones with the index.
 * @param index 0 to 69 (else DSC_EINVAL, after the handle and login tests)
 * @return as dsc_SetTimeZone. */
DARV_API int DARV_CALL dsc_Set_TimeZone_Index(int handle, int index);

/* ==== end of section: time ==== */

/* ==== Network settings ==== (section: network) */
/* ==== end of section: network ==== */

/* ==== Alerts, IP filter, mail and log clearing ==== (section: alerts) */
/* ==== end of section: alerts ==== */

/* ==== Serial port settings ==== (section: serial) */
/* ==== end of section: serial ==== */

/* ==== Port operating modes ==== (section: opmode) */
/* ==== end of section: opmode ==== */

/* ==== Digital I/O ==== (section: dio) */
/* ==== end of section: dio ==== */

/* ==== Dial-up, modem, routing and command state ==== (section: dialup) */
/* ==== end of section: dialup ==== */

/* ==== IP location listener ==== (section: iplocation) */
/* ==== end of section: iplocation ==== */

#ifdef __cplusplus
}
#endif

#endif /* DARV_H */
