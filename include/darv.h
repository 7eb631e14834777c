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
/* Every export below needs a login (dsc_Login) and runs on the handle's
 * login connection between the temporary host route and ARP entry. Checks
 * come first, in this order, and nothing is sent when one fails: handle
 * 0 to 511 and attached and the pointers named (DSC_EINVAL), login
 * (DSC_ENOLOGIN), then the export's own tests.
 *
 * Progress: the handle's ProgressProc (dsc_LibSetProc) gets
 * (command | 0x80000000, phase, percent, userValue); phase 20 while data
 * move, 40 while the device processes them. Returning 0 aborts.
 *
 * The data after a transfer's start travel without framing. When a
 * transfer fails after its start was accepted and before the device's
 * verdict (or in the middle of data coming from the device), the library
 * closes the login connection, so that the device sees the transfer end
 * instead of taking the next command for data: the handle is then logged
 * out and needs dsc_Login again. A device that refuses with a well-formed
 * reply leaves the login as it was. */

/** Optional name check of dsc_Upgrade_WebKernel. */
typedef struct ImageNameCheck {
  /** The check runs when the lowest byte is nonzero. */
  uint32_t check;
  /** The expected name, zero-terminated (or 44 characters without
   * terminator); read no further than its terminator. */
  char name[44];
} ImageNameCheck;
DARV_STATIC_ASSERT(sizeof(ImageNameCheck) == 48, "ImageNameCheck is 48 bytes");
DARV_STATIC_ASSERT(offsetof(ImageNameCheck, check) == 0, "ImageNameCheck.check");
DARV_STATIC_ASSERT(offsetof(ImageNameCheck, name) == 4, "ImageNameCheck.name");

/** A configuration bank as dsc_RecvAPConfig_Bank delivers it. */
typedef struct APConfigBankRecord {
  /** Data bytes in `data`, host byte order. When the device announces more
   * than 32768 this is 32768: the surplus was read and dropped. */
  uint32_t count;
  uint8_t data[32768]; /**< the bank's bytes; zeros after `count` */
} APConfigBankRecord;
DARV_STATIC_ASSERT(sizeof(APConfigBankRecord) == 32772, "APConfigBankRecord is 32772 bytes");
DARV_STATIC_ASSERT(offsetof(APConfigBankRecord, count) == 0, "APConfigBankRecord.count");
DARV_STATIC_ASSERT(offsetof(APConfigBankRecord, data) == 4, "APConfigBankRecord.data");

/* ---- Upgrades from files ---- */

/** Sends a whole file as a firmware image (command 5).
 *
 * Start: an 8-byte frame announcing the file's length (32 bits,
 * big-endian), answered by a 4-byte frame (status 0 or 1 accepts). Then
 * the file's bytes in chunks of 256, each after a progress call (phase 20,
 * percent in tens) and a wait of up to the handle's time-out for the
 * connection to take them; then the device gets the handle's upgrade
 * time-out plus 2 s to process them, with a progress call (phase 40) at
 * least every 500 ms, and answers with a 4-byte verdict frame whose status
 * byte decides (0 or 1 is success). The call returns as soon as the
 * verdict arrives. The file is read through one 256-byte buffer.
 *
 * @param handle device handle, logged in
 * @param path   the file, a zero-terminated path
 * @return DSC_OK; DSC_EINVAL (bad handle, null path, device status 251);
 *   DSC_ENOLOGIN; DSC_EFILE (cannot be opened or read, checked before
 *   anything is sent); DSC_EDEV252 (a file longer than 4 GiB − 1, device
 *   status 252 or 255); DSC_EFAIL (start refused, malformed verdict, the
 *   connection closed, the file shorter than at the start); DSC_ETIMEOUT
 *   (the connection took no data for R + 1 waits of the time-out, no
 *   verdict in time, device status 253); DSC_ENET (a wait or send failed);
 *   DSC_EABORT; DSC_EDEV254. */
DARV_API int DARV_CALL dsc_Upgrade(int handle, const char *path);
/** The same as dsc_Upgrade (command 5). */
DARV_API int DARV_CALL dsc_UpgradeKernel(int handle, const char *path);
/** As dsc_Upgrade, with command 8: an application program. */
DARV_API int DARV_CALL dsc_UpgradeAP(int handle, const char *path);
/** As dsc_Upgrade, with command 6: a plain file. */
DARV_API int DARV_CALL dsc_UpgradeFile(int handle, const char *path);

/** Sends the two sections of a firmware image, each a transfer of its own
 * as in dsc_Upgrade.
 *
 * The file begins with "*FRM"; at offset 64 and 80 two 16-byte section
 * descriptors (little-endian: kind, file offset, size, unused). A section
 * of kind 1 goes with command 5, kind 2 with command 6, kind 3 with
 * command 8 (low 16 bits of the kind). The handle's upgrade time-out is
 * split between the sections in proportion to their sizes (⌊size × V /
 * (size A + size B)⌋, each plus the 2 s of grace) for the length of each
 * transfer and restored afterwards on every way out. When the first
 * section fails, the second is not sent.
 *
 * @param handle device handle, logged in
 * @param path   the image, a zero-terminated path
 * @return as dsc_Upgrade; DSC_EDEV252 also, before anything is sent, for a
 *   file shorter than its 96-byte header, a wrong magic, a section kind
 *   outside the three, or a section that does not lie within the file. */
DARV_API int DARV_CALL dsc_UpgradeAPKernel(int handle, const char *path);

/** As dsc_UpgradeAPKernel, with an optional name check.
 *
 * @param nameCheck NULL, or a check: when its lowest byte is nonzero, the
 *   name opening the first section (up to its first zero, at most 44
 *   bytes, at most the section's size) must equal as many characters at
 *   the start of the expected name; an empty name passes.
 * @return as dsc_UpgradeAPKernel; DSC_EDEV252 when the name differs,
 *   before anything is sent. */
DARV_API int DARV_CALL dsc_Upgrade_WebKernel(int handle, const char *path, const ImageNameCheck *nameCheck);

/** Selects firmware (configuration command 24): a 17-byte payload of the
 * four values as the caller holds them, then the lowest byte of mode.
 *
 * @param firstAddress, secondAddress IPv4-style addresses in network byte
 *   order; the most significant byte of each value as held must be
 *   neither 0x00 nor 0xFF
 * @param firstValue, secondValue sent unchanged
 * @param mode its lowest byte must be 1 or 2
 * @return DSC_OK; DSC_EINVAL (bad handle, address or mode, device status
 *   251); DSC_ENOLOGIN; otherwise as any configuration command. */
DARV_API int DARV_CALL dsc_SetChangeFirmware(int handle, uint32_t firstAddress, uint32_t firstValue,
                                             uint32_t secondValue, uint32_t secondAddress, int mode);

/* ---- Application configuration and banks ---- */

/** Sends the user application's configuration from memory (command 11).
 *
 * An 8-byte start announcing `length` (no answer awaited), the bytes in
 * chunks of 256 with progress calls (phase 20, whole percents), then up to
 * the handle's upgrade time-out (no grace) for the 4-byte verdict, with
 * progress calls (phase 40) at least every 500 ms. Status 0 or 1 is
 * success.
 *
 * @param data   the bytes; not NULL
 * @param length their count, 1 or more (0 or negative: DSC_EINVAL)
 * @return result codes as dsc_Upgrade (no DSC_EFILE). */
DARV_API int DARV_CALL dsc_UpgradeAPConfig(int handle, const void *data, int length);
/** As dsc_UpgradeAPConfig with command 30, which keeps what the device
 * holds beyond the data; only verdict status 1 is success (0 gives
 * DSC_EFAIL). */
DARV_API int DARV_CALL dsc_UpgradeAPConfig_NoErase(int handle, const void *data, int length);

/** Writes a configuration bank (command 20): a 12-byte request (count
 * big-endian, the bank number as the caller's 32-bit value little-endian),
 * then the data; the device answers with a 4-byte frame, status 1. The
 * reply is awaited R + 1 times for 1 s + the handle's time-out, with
 * ProgressProc(0x80000015, 0, 0, userValue) after each empty wait.
 *
 * Returns exchange statuses unmapped, not result codes: 1 success; 0 for a
 * refusal or a malformed reply (0 is not negative: test for 1); -5 bad
 * handle or null data; -12 not logged in, or a failed wait or send; -11
 * no reply in time (or the connection took no data); -13 aborted.
 *
 * @param length 1 to 32768; otherwise 0 with nothing sent
 * @param bank   sent as its 32-bit little-endian value */
DARV_API int DARV_CALL dsc_UpgradeAPConfig_Bank(int handle, int length, int bank, const void *data);
/** As dsc_UpgradeAPConfig_Bank, but the bank number is sent as its lowest
 * byte and three zeros, and a length over 32768 (or negative) gives -14
 * before anything is done; a length of 0 is sent.
 *
 * Returns exchange statuses unmapped (1, 0, -5, -11, -12, -13, -14). */
DARV_API int DARV_CALL dsc_UpgradeAPConfigBank(int handle, int bank, const void *data, int length);

/** Reads a configuration bank (command 21) into a record: a 16-byte
 * request carrying the three words unchanged (little-endian), whose
 * meaning is the caller's. The reply's header and the payload length it
 * announces are read exactly (status byte 0, at most 8 payload bytes whose
 * first 4 are the data count, big-endian); the data follow unframed, each
 * receive after a wait of up to the handle's time-out. The record is
 * cleared first. The reply is awaited with ProgressProc(0x80000015, 0, 0,
 * userValue) after each empty wait; the data without progress calls; R +
 * 1 empty waits in all.
 *
 * A device that announces more than 32768 bytes: the first 32768 are kept,
 * the rest read and dropped so the connection stays in step, `count` is
 * 32768 and the result 1.
 *
 * Returns exchange statuses unmapped: 1; 0 (refused, malformed, or the
 * connection closed or failed during the data; 0 is not negative); -5;
 * -11 (no reply or no data in time); -12 (not logged in, failed wait);
 * -13. */
DARV_API int DARV_CALL dsc_RecvAPConfig_Bank(int handle, uint32_t first, uint32_t second, uint32_t third,
                                             APConfigBankRecord *record);
/** Reads `length` bytes of a bank from `offset` (command 21: the bank's
 * lowest byte and three zeros, the offset little-endian, the length
 * big-endian) into `buffer`, which must hold `length` bytes. As
 * dsc_RecvAPConfig_Bank, but each data wait lasts half the handle's
 * time-out; bytes announced beyond `length` are read and dropped.
 *
 * Returns exchange statuses unmapped, as dsc_RecvAPConfig_Bank, and -14
 * when offset + length (both taken as unsigned) exceed 32768, before
 * anything is done. */
DARV_API int DARV_CALL dsc_RecvAPConfigBank(int handle, int bank, int offset, void *buffer, int length);
/** Erases a configuration bank (configuration command 29, its lowest byte
 * sent). Result codes as any configuration command. */
DARV_API int DARV_CALL dsc_Erase_APConfig_Bank(int handle, int bank);

/* ---- Log and application configuration retrieval, user application ---- */

/** Reads the device log (command 13). The 4-byte request is answered by
 * an 8-byte frame (status 0 or 1) announcing S bytes (big-endian), which
 * follow unframed. The first `capacity` go to `buffer` in receives of at
 * most 256 bytes, the rest are read through a 1024-byte scratch area and
 * dropped; before each wait (up to the handle's time-out) a progress call
 * (phase 20, ⌊received × 100 / S⌋); no call with 100, none for S = 0. R +
 * 1 empty waits in all.
 *
 * @param buffer   receives up to `capacity` bytes; not NULL
 * @param capacity 1 or more
 * @param total    receives S, the log's full size, as soon as it is known
 *   (also when the data then fail); not NULL
 * @return DSC_OK; DSC_EINVAL; DSC_ENOLOGIN; DSC_EFAIL (refused, malformed
 *   start reply, connection closed during the data); DSC_ETIMEOUT;
 *   DSC_ENET (a wait or receive failed); DSC_EABORT; DSC_EDEV254;
 *   DSC_EDEV252. */
DARV_API int DARV_CALL dsc_RecvLog(int handle, void *buffer, int capacity, uint32_t *total);
/** As dsc_RecvLog with command 12: the user application's configuration.
 * The full size is not reported: a caller cannot tell whether the
 * configuration was longer than `capacity`. */
DARV_API int DARV_CALL dsc_RecvAPConfig(int handle, void *buffer, int capacity);
/** Starts or stops the user application (configuration command 9, the
 * lowest byte of `value` sent unchecked). Only status 1 is success. */
DARV_API int DARV_CALL dsc_RunOrStopUserAp(int handle, int value);
/** Removes the user application (configuration command 14, no payload).
 * Only status 1 is success. */
DARV_API int DARV_CALL dsc_ClearUserAP(int handle);
/* ==== end of section: transfer ==== */

/* ==== Identity and system status ==== (section: identity) */
/* ==== end of section: identity ==== */

/* ==== Time settings ==== (section: time) */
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
