/** @file darv.h
 * @brief darv: client library for networked serial device servers.
 *
 * A program finds device servers with a broadcast or directed search
 * (dsc_EnumSearch()), attaches the records it wants (dsc_Attach(), one
 * handle 0 to 511 each), reads settings with one UDP query each (port 4800,
 * no login), and after dsc_Login() (TCP port 4900, challenge and MD5 digest)
 * writes settings, sends firmware and fetches logs over that login
 * connection.
 *
 * @par Result codes
 * Every export returns a 32-bit result code: #DSC_OK (1) for success, a
 * negative `DSC_E...` code for failure. Checks come first and cost nothing:
 * the handle (#DSC_EINVAL), then for configuration calls the login
 * (#DSC_ENOLOGIN), then the call's own pointers and ranges (#DSC_EINVAL);
 * nothing is sent when a check fails. Outputs are defined only when a call
 * returns #DSC_OK.
 *
 * @par Replies
 * A device reply that ends before the last byte a call reads is refused as a
 * whole (#DSC_EFAIL) and nothing is written to the caller's outputs. Counted
 * lists whose count announces more entries than arrived are cut to the
 * entries that arrived whole, and never exceed the room the caller gives.
 * Device texts are always cut to their field and terminated with a zero.
 * Caller texts too long for their field are refused with #DSC_EINVAL before
 * any traffic, unless the call says it cuts them.
 *
 * @par Byte order
 * IPv4 addresses are held and passed as their four octets in network byte
 * order (the first octet at the lowest address). Every other multi-byte value
 * in a record travels as it lies in the caller's memory, that is
 * little-endian, unless its call says otherwise.
 *
 * @par Threads
 * The library starts no thread and keeps no file. Calls on different handles
 * may run at once on different threads, each on its own sockets. Never share
 * one handle between threads at the same time, and serialise dsc_Attach(),
 * dsc_Detach() and dsc_UpdateDSINFO() with every other call on that handle.
 * Searches run one at a time. Callbacks run on the calling thread, inside the
 * call that invokes them.
 *
 * @par Calling convention
 * On 32-bit Windows every export and every callback uses the standard calling
 * convention (#DARV_CALL); the DLL exports the decorated names, such as
 * `_dsc_Attach@8`.
 *
 * @par Devices outside the host's subnets
 * A device found by a broadcast may have an address outside every subnet of
 * the host. Around each exchange with such a device (a record without
 * #DSC_FLAG_DIRECT) the library writes a static ARP entry and a host route
 * and removes them afterwards; that needs administrator rights (root or
 * CAP_NET_ADMIN on Linux, an elevated process on Windows). Without them the
 * tables stay as they are and only devices the host can already reach
 * answer.
 */
#ifndef DARV_H
#define DARV_H

#include <stddef.h>
#include <stdint.h>

/** @def DARV_CALL
 * The calling convention of every export and every callback: `__stdcall` on
 * Windows (the callee pops its arguments), the platform's default elsewhere.
 * Callback functions passed to the library must be declared with it. */
#if defined(_WIN32)
#define DARV_CALL __stdcall
#else
#define DARV_CALL
#endif

/** @def DARV_API
 * Marks the exported functions: default symbol visibility for the shared
 * object on Linux; empty on Windows, where the DLL's export table comes from
 * its module definition file. */
#if defined(_WIN32) || !defined(__GNUC__)
#define DARV_API
#else
#define DARV_API __attribute__((visibility("default")))
#endif

/** @def DARV_STATIC_ASSERT
 * Compile-time check of the records' layouts, in C11 and C++ alike: every
 * record has a fixed size and fixed field offsets, checked where it is
 * declared. */
#ifdef __cplusplus
#define DARV_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define DARV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/** @name Result codes
 * What every export returns. Each failing call names the codes it can
 * return and when.
 * @{ */
/** Success. */
#define DSC_OK 1
/** Failure without a code of its own: the device refused the request with its
 * status byte (0 or 2 to 250), or its reply did not fit the request (too short,
 * wrong command, wrong length field, another device's record);
 * dsc_UpdateDSINFO() on a logged-in handle. */
#define DSC_EFAIL (-1)
/** Time-out: no acceptable reply within the attempts allowed
 * (dsc_LibSetTimeout()), a connection that did not open in time, or device
 * status byte 253. */
#define DSC_ETIMEOUT (-2)
/** Network failure: a socket could not be created, bound, sent on, polled or
 * read. On Linux also every call while the library is unusable (the host had
 * no IPv4 address when the library was loaded). */
#define DSC_ENET (-3)
/** Aborted: the handle's #ProgressProc returned 0. */
#define DSC_EABORT (-4)
/** Invalid argument: handle outside 0 to 511 or not attached, a null pointer,
 * a value out of range or a text too long (all checked before anything is
 * sent); also device status byte 251. */
#define DSC_EINVAL (-5)
/** A file named by the caller cannot be opened. */
#define DSC_EFILE (-6)
/** The device answered with status byte 254. */
#define DSC_EDEV254 (-7)
/** The device answered with status byte 252 or 255, or a firmware file is not
 * of the expected form. */
#define DSC_EDEV252 (-9)
/** dsc_Attach(): all 512 device handles are in use. */
#define DSC_ESLOTS (-10)
/** dsc_Attach(): no memory for the library's copy of the device record. */
#define DSC_ENOMEM (-11)
/** The handle has no login connection: a configuration call or transfer
 * before dsc_Login() or after dsc_Logout(). Returned before any traffic. */
#define DSC_ENOLOGIN (-12)
/** @} */

/** Number of device handles: handles run from 0 to DSC_MAX_HANDLES - 1. */
#define DSC_MAX_HANDLES 512
/** Bit of DSINFO::flags: the device is reached without a temporary host route
 * and ARP entry. Set in records of a directed search, clear in records of a
 * broadcast search; a caller may set it in records it builds itself. */
#define DSC_FLAG_DIRECT 0x01

/** The device record, 28 bytes: names one device to every call. Found by
 * dsc_EnumSearch(), completed by dsc_GetDSINFO(), or built by the caller.
 * The triple (#productCode, #modelCode, #macAddress) identifies a device; the
 * library copies the record at dsc_Attach() and keeps no caller pointer. */
typedef struct DSINFO {
  /** Product code of the device, as it came in its search reply (bytes 8 to
   * 11), byte for byte. Read as a little-endian number where it matters:
   * devices whose code with its low 8 bits cleared is 0x80004000 log in with
   * the plain password form (see dsc_Login()). */
  uint32_t productCode;
  /** Model code, bytes 12 and 13 of the search reply, byte for byte. */
  uint16_t modelCode;
  /** Flag bits: #DSC_FLAG_DIRECT; every other bit is unused. */
  uint8_t flags;
  /** Zero in records the library builds. */
  uint8_t reserved0;
  /** The IPv4 address the device reports for itself, network byte order. */
  uint32_t deviceAddress;
  /** The IPv4 address every query, connection and route entry is aimed at,
   * network byte order: the source address of the device's search reply, or
   * #deviceAddress when that source was 0. */
  uint32_t targetAddress;
  /** The host's own IPv4 address on which the search reply arrived, network
   * byte order; picks the host interface for temporary route entries. */
  uint32_t localAddress;
  /** The device's Ethernet address. */
  uint8_t macAddress[6];
  /** Zero in records the library builds. */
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

/** Progress and abort callback of a handle, set with dsc_LibSetProc(). Called
 * on the calling thread from inside the export that waits:
 * - `code` = the query's command code, `phase` 0, before every look for a
 *   query's reply (about every 10 ms);
 * - `code` = 0x80000001, `phase` 0, while the login connection is being
 *   opened (about every 10 ms);
 * - `code` = command | 0x80000000, `phase` 0, after every wait of the
 *   handle's time-out without a reply on the login connection;
 * - `code` = transfer command | 0x80000000, `phase` 20 while a transfer moves
 *   data and `phase` 40 while the device processes an upgrade, with `percent`
 *   rising to 100;
 * - `code` = 0x80000015, `phase` 0, after every wait without a reply in the
 *   configuration bank transfers.
 *
 * @param code what is being waited for (see above).
 * @param phase 0 while waiting for a reply, 20 while data moves, 40 while the
 *        device processes it.
 * @param percent progress of the phase, 0 to 100; 0 in phase 0.
 * @param userValue the value given to dsc_LibSetProc(), unchanged.
 * @return 0 to abort the running operation (it ends with #DSC_EABORT, or the
 *         status -13 for the bank transfers); any other value to go on. */
typedef int(DARV_CALL *ProgressProc)(int code, int phase, int percent, int userValue);

/** Search callback of dsc_EnumSearch(), called on the searching thread with
 * the search lock held: do not start another search from inside it.
 *
 * @param record a new device's record, or NULL at the end of each quiet
 *        search pass. The record stays valid until dsc_EnumSearch() returns
 *        and later replies of the same device may update it in place: copy
 *        what you keep.
 * @return 0 to stop the search (a new record is then not kept); any other
 *         value to go on. */
typedef int(DARV_CALL *SearchProc)(DSINFO *record);

/** @name Library set-up and device records
 * No traffic: these calls only touch the handle table and its options.
 * @{ */

/** Attaches a device: copies the 28-byte record into the lowest-numbered free
 * handle. The handle keeps the options last set on that handle number
 * (dsc_LibSetTimeout(), dsc_LibSetProc(), dsc_LibSetUpgTimeout()), or the
 * defaults if it was never used, and starts logged out.
 *
 * @param record the device's record, typically from dsc_EnumSearch(); copied.
 * @param[out] handle receives the new handle, 0 to 511; -2 when all handles
 *        are in use, -1 when no memory was left.
 * @return #DSC_OK; #DSC_EINVAL when either pointer is null (nothing written);
 *         #DSC_ESLOTS when all 512 handles are in use; #DSC_ENOMEM when the
 *         copy cannot be allocated; #DSC_ENET when the library is unusable. */
DARV_API int DARV_CALL dsc_Attach(const DSINFO *record, int *handle);

/** Detaches a device and frees its handle. A logged-in handle is logged out
 * first (dsc_Logout(), result ignored). The handle's options stay with the
 * handle number for its next attachment.
 *
 * @param handle the device handle.
 * @return #DSC_OK; #DSC_EINVAL when the handle is outside 0 to 511 or not
 *         attached; #DSC_ENET when the library is unusable. */
DARV_API int DARV_CALL dsc_Detach(int handle);

/** Replaces the handle's copy of the device record, for instance after the
 * device's address has changed. No traffic. Refused while logged in: the
 * login connection belongs to the device it was opened to.
 *
 * @param handle the device handle.
 * @param record the new record; copied.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or a null record;
 *         #DSC_EFAIL while the handle is logged in (the record is unchanged);
 *         #DSC_ENET when the library is unusable. */
DARV_API int DARV_CALL dsc_UpdateDSINFO(int handle, const DSINFO *record);

/** Sets the handle's wait per attempt and number of attempts. A query is sent
 * at most max(`retries`, 1) times, each followed by a wait of up to
 * `timeoutMs`; opening the login connection may take up to `timeoutMs` ×
 * `retries`; a configuration command is sent once and its reply awaited for
 * up to `retries` + 1 times `timeoutMs`. Defaults: 1000 ms and 5.
 *
 * @param handle the device handle.
 * @param timeoutMs length of one wait in milliseconds; negative keeps the
 *        current value, 0 is accepted.
 * @param retries number of attempts; negative keeps the current value, 0 is
 *        accepted.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENET when the library
 *         is unusable. */
DARV_API int DARV_CALL dsc_LibSetTimeout(int handle, int timeoutMs, int retries);

/** Sets the handle's progress and abort callback and the value passed back
 * to it.
 *
 * @param handle the device handle.
 * @param proc the callback, or NULL to switch progress calls off.
 * @param userValue passed unchanged as the last argument of every call of
 *        `proc`.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENET when the library
 *         is unusable. */
DARV_API int DARV_CALL dsc_LibSetProc(int handle, ProgressProc proc, int userValue);

/** Sets the time the device is given to process an upgrade or upload before
 * it sends its verdict: the transfer waits for the verdict for this long plus
 * 2000 ms. Default 60000. Two-section firmware images share it between their
 * sections in proportion to their sizes.
 *
 * @param handle the device handle.
 * @param upgradeTimeoutMs the processing time in milliseconds, taken as an
 *        unsigned value without a range test.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENET when the library
 *         is unusable. */
DARV_API int DARV_CALL dsc_LibSetUpgTimeout(int handle, int upgradeTimeoutMs);

/** Sets the library-wide search options of dsc_EnumSearch(). Reports
 * nothing. The values are shared by all threads without a lock; a search
 * reads the pass count once when it starts and the quiet time at every pass.
 *
 * @param timeoutMs quiet time that ends a search pass, in milliseconds
 *        (default 1000); negative keeps the current value.
 * @param passes number of passes in a row without a new device that end a
 *        broadcast search (default 5); negative keeps the current value. */
DARV_API void DARV_CALL dsc_SetSearchOpt(int timeoutMs, int passes);
/** @} */

/** @name Search, device records and locate
 * Queries: no login is needed.
 * @{ */

/** Query 2, locate: sends a 16-bit value to the device, which acts on it in
 * its own way (for instance by signalling where it is). No login.
 *
 * @param handle the device handle.
 * @param value the low 16 bits are sent, little-endian.
 * @return #DSC_OK when the device acknowledged; #DSC_EINVAL for a bad
 *         handle; #DSC_ETIMEOUT without an answer; #DSC_ENET on a socket
 *         failure; #DSC_EABORT when the #ProgressProc returned 0. */
DARV_API int DARV_CALL dsc_Locate(int handle, int value);

/** Searches for devices with query 1, from every host address (one socket
 * each) to port 4800: a broadcast to 255.255.255.255, or directed to one
 * address. The search runs in passes; a pass ends after the quiet time of
 * dsc_SetSearchOpt() without a reply, and each pass's request lists the
 * devices already found (at most 256). Every new device is handed once to
 * `proc`, and `proc(NULL)` is called after every quiet pass. A broadcast search ends after the set number of passes in a row
 * without a new device, or after 512 devices; a directed search ends at its
 * first device. Records of a directed search have #DSC_FLAG_DIRECT set.
 * Searches run one at a time across all threads.
 *
 * @param address IPv4 address in network byte order for a directed search;
 *        0 or -1 (255.255.255.255) for a broadcast.
 * @param proc the #SearchProc; it can stop the search by returning 0.
 * @return #DSC_OK for every broadcast search that could send (even when it
 *         found nothing or `proc` stopped it) and for a directed search that
 *         found its device; #DSC_ETIMEOUT when a directed search found
 *         nothing; #DSC_EINVAL when `proc` is null; #DSC_ENET when the sockets
 *         cannot be opened or the library is unusable. */
DARV_API int DARV_CALL dsc_EnumSearch(int address, SearchProc proc);

/** Query 1 to one device: completes or verifies a record the caller holds and,
 * on success, makes it the handle's record. The query is aimed by the
 * caller's record (its #DSINFO::targetAddress, #DSINFO::localAddress and
 * direct bit). Identity fields that are zero in the record are filled from
 * the reply; nonzero ones must match it. A zero #DSINFO::deviceAddress is
 * filled; the other addresses and the flags stay as given. No login; allowed
 * while logged in.
 *
 * @param handle the device handle.
 * @param[in,out] record the record to complete; at least its target address
 *        must be set.
 * @return #DSC_OK (the handle now holds the completed record); #DSC_EFAIL
 *         when the product code, model code or Ethernet address differ from
 *         the device's, or the reply is too short (the handle keeps its
 *         record; fields reconciled before a mismatch are already written to
 *         `record`); #DSC_EINVAL for a bad handle or a null record;
 *         #DSC_ETIMEOUT without an answer; #DSC_ENET on a socket failure;
 *         #DSC_EABORT when the #ProgressProc returned 0. */
DARV_API int DARV_CALL dsc_GetDSINFO(int handle, DSINFO *record);
/** @} */

/** @name Login connection
 * @{ */

/** Logs in: opens the login connection (TCP port 4900 of the device's target
 * address), asks for the device's challenge (configuration command 0) and
 * proves the password (command 1) with the MD5 digest of the password
 * followed by the challenge. Devices whose product code with its low 8 bits
 * cleared is 0x80004000 only understand the plain form: for them the
 * password itself, zero-padded to 16 bytes, is sent, unprotected on the
 * network. The connection then carries every configuration command and
 * transfer of the handle until dsc_Logout(). A login on a handle that is
 * already logged in closes the earlier connection first.
 *
 * @param handle the device handle.
 * @param password zero-terminated, at most 15 characters; may be empty.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle, a null password or one of
 *         16 or more characters (nothing sent), or device status 251;
 *         #DSC_ETIMEOUT when the connection did not open within the
 *         handle's time-out × retries (a refused connection included) or the
 *         device did not answer; #DSC_EFAIL when the device refused the
 *         password or answered out of form; #DSC_ENET on a socket failure;
 *         #DSC_EABORT when the #ProgressProc returned 0; #DSC_EDEV254,
 *         #DSC_EDEV252 for those device status bytes. After a failure the
 *         handle is not logged in. */
DARV_API int DARV_CALL dsc_Login(int handle, const char *password);

/** Logs out: closes the login connection. No command is sent; the device
 * learns of the logout from the closed connection.
 *
 * @param handle the device handle.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENOLOGIN when the
 *         handle is not logged in; #DSC_ENET when the library is unusable. */
DARV_API int DARV_CALL dsc_Logout(int handle);

/** Configuration command 2, restart mode 0: the device saves its
 * configuration and restarts. The handle stays logged in until dsc_Logout().
 *
 * @param handle the device handle; must be logged in.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or device status 251;
 *         #DSC_ENOLOGIN without a login; #DSC_ETIMEOUT without a reply;
 *         #DSC_EFAIL when the device refused; #DSC_ENET, #DSC_EABORT,
 *         #DSC_EDEV254, #DSC_EDEV252 as for every command. */
DARV_API int DARV_CALL dsc_SaveAndRestart(int handle);

/** Configuration command 2, restart mode 2: the device restarts without
 * saving. The handle stays logged in until dsc_Logout().
 *
 * @param handle the device handle; must be logged in.
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or device status 251;
 *         #DSC_ENOLOGIN without a login; #DSC_ETIMEOUT without a reply;
 *         #DSC_EFAIL when the device refused; #DSC_ENET, #DSC_EABORT,
 *         #DSC_EDEV254, #DSC_EDEV252 as for every command. */
DARV_API int DARV_CALL dsc_Restart(int handle);
/** @} */

/* ==== Transfers: firmware and file upgrades, configuration banks, log retrieval, user application control ==== (section: transfer) */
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
