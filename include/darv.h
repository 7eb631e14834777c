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
 * Device texts are cut to their field and terminated with a zero, except
 * the few fields that are blocks (the SNMP texts and the mail alert texts):
 * those are copied byte for byte, may fill their whole width with no
 * terminator, and must be read with a bounded length (strnlen() over the
 * field's size, or `printf("%.*s")`), never as plain C strings.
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

#include "darv_version.h"

/** @def DARV_AT_LEAST_VERSION
 * True (1) when the headers are of version major.minor.patch or later, for
 * code that must also build against older headers:
 * @code
 * #if DARV_AT_LEAST_VERSION(0, 2, 0)
 * @endcode
 * Each part counts up to 255. */
#define DARV_AT_LEAST_VERSION(major, minor, patch) (DARV_VERSION_NUMBER >= (((major) << 16) | ((minor) << 8) | (patch)))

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

/** @def DARV_RESULT_CODES
 * Every result code as one list, for programs that name or describe codes:
 * `X(value, name, text)` once per code, in value order from success down.
 * `name` is the macro's name as a token, `text` a short English message.
 * @code
 * #define NAME_CASE(value, name, text) case name: return #name;
 * switch (code) { DARV_RESULT_CODES(NAME_CASE) }
 * @endcode */
#define DARV_RESULT_CODES(X)                                         \
  X(1, DSC_OK, "success")                                            \
  X(-1, DSC_EFAIL, "refused by the device or a reply out of form")   \
  X(-2, DSC_ETIMEOUT, "time-out")                                    \
  X(-3, DSC_ENET, "network failure")                                 \
  X(-4, DSC_EABORT, "aborted")                                       \
  X(-5, DSC_EINVAL, "invalid argument")                              \
  X(-6, DSC_EFILE, "the file cannot be opened")                      \
  X(-7, DSC_EDEV254, "refused by the device with status 254")        \
  X(-9, DSC_EDEV252, "refused by the device with status 252 or 255") \
  X(-10, DSC_ESLOTS, "all device handles are in use")                \
  X(-11, DSC_ENOMEM, "no memory for the device record")              \
  X(-12, DSC_ENOLOGIN, "not logged in")

/** @cond DARV_INTERNAL */
/* Each value in the list is its macro's, checked where the header is read. */
#define DARV_RESULT_CODE_CHECK_(value, name, text) \
  DARV_STATIC_ASSERT((value) == (name), #name " matches its value in DARV_RESULT_CODES");
DARV_RESULT_CODES(DARV_RESULT_CODE_CHECK_)
#undef DARV_RESULT_CODE_CHECK_
/** @endcond */

/** Number of device handles: handles run from 0 to DSC_MAX_HANDLES - 1. */
#define DSC_MAX_HANDLES 512
/** Bit of DSINFO::flags: the device is reached without a temporary host route
 * and ARP entry. Set in records of a directed search, clear in records of a
 * broadcast search; a caller may set it in records it builds itself. */
#define DSC_FLAG_DIRECT 0x01

/** @name Limits
 * Sizes of the devices' tables and texts, as the calls take them. The IP
 * filter table and the mail account have theirs beside their calls
 * (#DSC_IPFILTER_ENTRIES, #DSC_MAIL_ACCOUNT_FIELD), as have the network
 * status table (#DSC_NETSTAT_MAX) and the time zones (#DSC_TIME_ZONES).
 * @{ */
/** Serial ports of a device: port numbers run from 1 to DSC_MAX_PORTS, and
 * the per-port calls' arrays hold that many entries for port 0 (every port). */
#define DSC_MAX_PORTS 16
/** Entries of the interface table (dsc_GetIfConfig()'s max at most this). */
#define DSC_IFCONFIG_ENTRIES 64
/** Entries of the device's routing table (dsc_GetRouting()). */
#define DSC_ROUTING_ENTRIES 32
/** Entries of the PPP authentication table. */
#define DSC_PPP_ENTRIES 16
/** Digital I/O lines a device may have (the initial line limit). */
#define DSC_DIO_LINES 8
/** Bytes of the 40-byte text fields (names of servers, the IP location text,
 * the SNMP and mail texts): at most 39 characters where the field is a
 * terminated text. */
#define DSC_TEXT_FIELD 40
/** Bytes of a serial port's name field: at most 15 characters. */
#define DSC_PORT_NAME_FIELD 16
/** Bytes of each of the mail alert's five 64-byte texts. */
#define DSC_MAIL_TEXT_FIELD 64
/** Bytes of a PPP name or secret field: a secret holds at most 19 characters. */
#define DSC_PPP_SECRET_FIELD 20
/** Bytes of a password field: the login password (dsc_Login()) and a new
 * device password (dsc_SetPassword()) hold at most 15 characters. */
#define DSC_PASSWORD_FIELD 16
/** Bytes of a configuration bank: the most the bank transfers move, and the
 * size of APConfigBankRecord::data. */
#define DSC_BANK_SIZE 32768
/** Bytes of a firmware image's name area, the most dsc_Upgrade_WebKernel()
 * compares (ImageNameCheck::name). */
#define DSC_IMAGE_NAME_FIELD 44
/** @} */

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

/** @name Progress phases
 * The `phase` argument of a #ProgressProc.
 * @{ */
/** Waiting for a reply (`percent` 0). */
#define DSC_PHASE_WAIT 0
/** A transfer moves data; `percent` rises to 100. */
#define DSC_PHASE_DATA 20
/** The device processes an upgrade's data; `percent` rises to 100. */
#define DSC_PHASE_PROCESS 40
/** @} */

/** @name Per-handle defaults
 * The options a handle has until dsc_LibSetTimeout() or
 * dsc_LibSetUpgTimeout() changes them, and the search's own.
 * @{ */
/** Wait for one reply, ms. */
#define DSC_DEFAULT_TIMEOUT_MS 1000
/** Attempts of a query (a command waits up to this + 1 times). */
#define DSC_DEFAULT_RETRIES 5
/** Time a device may take to process an upgrade, ms. */
#define DSC_DEFAULT_UPGRADE_TIMEOUT_MS 60000
/** @} */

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
 * `proc`, and `proc(NULL)` is called after every quiet pass. A broadcast search ends after the set number of passes in
 * a row without a new device, or after 512 devices; a directed search ends at its first device. Records of a directed
 * search have #DSC_FLAG_DIRECT set. Searches run one at a time across all threads.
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

/* ==== Transfers: firmware and file upgrades, configuration banks, log retrieval, user application control ====
 * (section: transfer) */
/** @name Transfers
 * Firmware and file upgrades, configuration banks, log retrieval, user
 * application control.
 *
 * Every export below needs a login (dsc_Login) and runs on the handle's
 * login connection between the temporary host route and ARP entry. Checks
 * come first, in this order, and nothing is sent when one fails: handle
 * 0 to 511 and attached and the pointers named (#DSC_EINVAL), login
 * (#DSC_ENOLOGIN), then the export's own tests.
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
 * reply leaves the login as it was.
 * @{ */

/** Optional name check of dsc_Upgrade_WebKernel. */
typedef struct ImageNameCheck {
  /** The check runs when the lowest byte is nonzero. */
  uint32_t check;
  /** The expected name, zero-terminated (or 44 characters without
   * terminator); read no further than its terminator. */
  char name[DSC_IMAGE_NAME_FIELD];
} ImageNameCheck;
DARV_STATIC_ASSERT(sizeof(ImageNameCheck) == 48, "ImageNameCheck is 48 bytes");
DARV_STATIC_ASSERT(offsetof(ImageNameCheck, check) == 0, "ImageNameCheck.check");
DARV_STATIC_ASSERT(offsetof(ImageNameCheck, name) == 4, "ImageNameCheck.name");

/** A configuration bank as dsc_RecvAPConfig_Bank delivers it. */
typedef struct APConfigBankRecord {
  /** Data bytes in `data`, host byte order. When the device announces more
   * than 32768 this is 32768: the surplus was read and dropped. */
  uint32_t count;
  uint8_t data[DSC_BANK_SIZE]; /**< the bank's bytes; zeros after `count` */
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
 * verdict arrives. The file is read in blocks of 16 KiB into a buffer on
 * the stack (never loaded whole, nothing allocated) and sent in chunks of
 * 256 bytes.
 *
 * @param handle device handle, logged in
 * @param path   the file, a zero-terminated path
 * @return #DSC_OK; #DSC_EINVAL (bad handle, null path, device status 251);
 *   #DSC_ENOLOGIN; #DSC_EFILE (cannot be opened or read, checked before
 *   anything is sent); #DSC_EDEV252 (a file longer than 4 GiB − 1, device
 *   status 252 or 255); #DSC_EFAIL (start refused, malformed verdict, the
 *   connection closed, the file shorter than at the start); #DSC_ETIMEOUT
 *   (the connection took no data for R + 1 waits of the time-out, no
 *   verdict in time, device status 253); #DSC_ENET (a wait or send failed);
 *   #DSC_EABORT; #DSC_EDEV254.
 * @par Deliberate choice
 * A failure after the start was accepted and before the verdict closes the
 * login connection (the handle is logged out): the data travel unframed,
 * and a device still waiting for bytes would take the next command's frame
 * for data. The same holds for every upload of this section. */
DARV_API int DARV_CALL dsc_Upgrade(int handle, const char *path);
/** Sends a whole file as a firmware image (command 5, login needed); the
 * same transfer as dsc_Upgrade.
 * @param handle device handle, logged in
 * @param path   the file, a zero-terminated path
 * @return as dsc_Upgrade. */
DARV_API int DARV_CALL dsc_UpgradeKernel(int handle, const char *path);
/** Sends a whole file as the user application program (command 8, login
 * needed); otherwise the transfer of dsc_Upgrade.
 * @param handle device handle, logged in
 * @param path   the program file, a zero-terminated path
 * @return as dsc_Upgrade. */
DARV_API int DARV_CALL dsc_UpgradeAP(int handle, const char *path);
/** Sends a whole file to the device's file store (command 6, login
 * needed); otherwise the transfer of dsc_Upgrade.
 * @param handle device handle, logged in
 * @param path   the file, a zero-terminated path
 * @return as dsc_Upgrade. */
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
 * @return as dsc_Upgrade; #DSC_EDEV252 also, before anything is sent, for a
 *   file shorter than its 96-byte header, a wrong magic, a section kind
 *   outside the three, or a section that does not lie within the file. */
DARV_API int DARV_CALL dsc_UpgradeAPKernel(int handle, const char *path);

/** As dsc_UpgradeAPKernel, with an optional name check.
 *
 * @param handle    device handle, logged in
 * @param path      the image, a zero-terminated path
 * @param nameCheck NULL, or a check: when its lowest byte is nonzero, the
 *   name opening the first section (up to its first zero, at most 44
 *   bytes, at most the section's size) must equal as many characters at
 *   the start of the expected name; an empty name passes.
 * @return as dsc_UpgradeAPKernel; #DSC_EDEV252 when the name differs,
 *   before anything is sent. */
DARV_API int DARV_CALL dsc_Upgrade_WebKernel(int handle, const char *path, const ImageNameCheck *nameCheck);

/** Selects firmware (configuration command 24): a 17-byte payload of the
 * four values as the caller holds them, then the lowest byte of mode.
 *
 * @param handle device handle, logged in
 * @param firstAddress, secondAddress IPv4-style addresses in network byte
 *   order; the most significant byte of each value as held must be
 *   neither 0x00 nor 0xFF
 * @param firstValue, secondValue sent unchanged
 * @param mode its lowest byte must be 1 or 2
 * @return #DSC_OK; #DSC_EINVAL (bad handle, address or mode, device status
 *   251); #DSC_ENOLOGIN; otherwise as any configuration command. */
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
 * @param handle device handle, logged in
 * @param data   the bytes; not NULL
 * @param length their count, 1 or more (0 or negative: #DSC_EINVAL)
 * @return result codes as dsc_Upgrade (no #DSC_EFILE). */
DARV_API int DARV_CALL dsc_UpgradeAPConfig(int handle, const void *data, int length);
/** Sends the user application's configuration from memory without erasing
 * first (command 30, login needed): the transfer of dsc_UpgradeAPConfig,
 * but the device keeps what it holds beyond the data, and only verdict
 * status 1 is success (0 gives #DSC_EFAIL).
 * @param handle device handle, logged in
 * @param data   the bytes; not NULL
 * @param length their count, 1 or more (0 or negative: #DSC_EINVAL)
 * @return as dsc_UpgradeAPConfig. */
DARV_API int DARV_CALL dsc_UpgradeAPConfig_NoErase(int handle, const void *data, int length);

/** Writes a configuration bank (command 20, login needed): a 12-byte request (count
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
 * @param handle device handle, logged in
 * @param length data bytes, 1 to 32768; otherwise 0 with nothing sent
 * @param bank   sent as its 32-bit little-endian value
 * @param data   `length` bytes; not NULL
 * @return 1; 0; -5; -11; -12; -13, as above (exchange statuses). */
DARV_API int DARV_CALL dsc_UpgradeAPConfig_Bank(int handle, int length, int bank, const void *data);
/** As dsc_UpgradeAPConfig_Bank, but the bank number is sent as its lowest
 * byte and three zeros, and a length over 32768 (or negative) gives -14
 * before anything is done; a length of 0 is sent.
 *
 * @param handle device handle, logged in
 * @param bank   bank number; only its lowest byte is sent
 * @param data   `length` bytes; not NULL
 * @param length data bytes, 0 to 32768
 * @return exchange statuses unmapped: 1; 0; -5; -11; -12; -13; -14 (length
 *   over 32768 or negative). */
DARV_API int DARV_CALL dsc_UpgradeAPConfigBank(int handle, int bank, const void *data, int length);

/** Reads a configuration bank (command 21, login needed) into a record: a 16-byte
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
 * @param handle device handle, logged in
 * @param first  first request word, sent little-endian
 * @param second second request word, sent little-endian
 * @param third  third request word, sent little-endian
 * @param record out: cleared, then the data and their count; not NULL
 * @return exchange statuses unmapped: 1; 0 (refused, malformed, or the
 *   connection closed or failed during the data; 0 is not negative); -5
 *   (bad handle, null record); -11 (no reply or no data in time); -12 (not
 *   logged in, failed wait); -13 (aborted).
 * @par Deliberate choice
 * A failure in the middle of the data closes the login connection (the
 * handle is logged out), so that bytes still in flight are never taken for
 * the reply to the next command; dsc_RecvAPConfigBank does the same. */
DARV_API int DARV_CALL dsc_RecvAPConfig_Bank(int handle, uint32_t first, uint32_t second, uint32_t third,
                                             APConfigBankRecord *record);
/** Reads `length` bytes of a bank from `offset` (command 21, login needed:
 * the bank's
 * lowest byte and three zeros, the offset little-endian, the length
 * big-endian) into `buffer`, which must hold `length` bytes. As
 * dsc_RecvAPConfig_Bank, but each data wait lasts half the handle's
 * time-out; bytes announced beyond `length` are read and dropped.
 *
 * @param handle device handle, logged in
 * @param bank   bank number; only its lowest byte is sent
 * @param offset first byte of the bank wanted, sent little-endian
 * @param buffer out: room for `length` bytes; not NULL
 * @param length bytes wanted, sent big-endian
 * @return exchange statuses unmapped, as dsc_RecvAPConfig_Bank, and -14
 *   when offset + length (both taken as unsigned) exceed 32768, before
 *   anything is done. */
DARV_API int DARV_CALL dsc_RecvAPConfigBank(int handle, int bank, int offset, void *buffer, int length);
/** Erases a configuration bank (configuration command 29, login needed).
 * @param handle device handle, logged in
 * @param bank   bank number; only its lowest byte is sent
 * @return #DSC_OK; #DSC_EINVAL (bad handle, device status 251); #DSC_ENOLOGIN;
 *   otherwise as any configuration command. */
DARV_API int DARV_CALL dsc_Erase_APConfig_Bank(int handle, int bank);

/* ---- Log and application configuration retrieval, user application ---- */

/** Reads the device log (command 13, login needed). The 4-byte request is answered by
 * an 8-byte frame (status 0 or 1) announcing S bytes (big-endian), which
 * follow unframed. The first `capacity` go to `buffer` in receives of at
 * most 256 bytes, the rest are read through a 1024-byte scratch area and
 * dropped; before each wait (up to the handle's time-out) a progress call
 * (phase 20, ⌊received × 100 / S⌋); no call with 100, none for S = 0. R +
 * 1 empty waits in all.
 *
 * @param handle   device handle, logged in
 * @param buffer   receives up to `capacity` bytes; not NULL
 * @param capacity 1 or more
 * @param total    receives S, the log's full size, as soon as it is known
 *   (also when the data then fail); not NULL
 * @return #DSC_OK; #DSC_EINVAL; #DSC_ENOLOGIN; #DSC_EFAIL (refused, malformed
 *   start reply, connection closed during the data); #DSC_ETIMEOUT;
 *   #DSC_ENET (a wait or receive failed); #DSC_EABORT; #DSC_EDEV254;
 *   #DSC_EDEV252.
 * @par Deliberate choice
 * A failure in the middle of the data closes the login connection (the
 * handle is logged out), so that bytes still in flight are never taken for
 * the reply to the next command. dsc_RecvAPConfig does the same. */
DARV_API int DARV_CALL dsc_RecvLog(int handle, void *buffer, int capacity, uint32_t *total);
/** Reads the user application's configuration (command 12, login needed);
 * the transfer of dsc_RecvLog. The full size is not reported: a caller
 * cannot tell whether the configuration was longer than `capacity`.
 * @param handle   device handle, logged in
 * @param buffer   receives up to `capacity` bytes; not NULL
 * @param capacity 1 or more
 * @return as dsc_RecvLog. */
DARV_API int DARV_CALL dsc_RecvAPConfig(int handle, void *buffer, int capacity);
/** Starts or stops the user application (configuration command 9, login
 * needed). Only device status 1 is success.
 * @param handle device handle, logged in
 * @param value  the device's run/stop value; its lowest byte is sent,
 *   unchecked
 * @return #DSC_OK; #DSC_EINVAL (bad handle, device status 251); #DSC_ENOLOGIN;
 *   #DSC_EFAIL (status 0); otherwise as any configuration command. */
DARV_API int DARV_CALL dsc_RunOrStopUserAp(int handle, int value);
/** Removes the user application (configuration command 14 without
 * payload, login needed). Only device status 1 is success.
 * @param handle device handle, logged in
 * @return as dsc_RunOrStopUserAp. */
DARV_API int DARV_CALL dsc_ClearUserAP(int handle);
/** @} */

/* ==== end of section: transfer ==== */

/* ==== Identity and system status ==== (section: identity) */

/** @name Identity and system status
 * Queries below need no login; commands need one (#DSC_ENOLOGIN without,
 * before any traffic), except dsc_SetSDKDevFlag. Multi-byte fields of the
 * records are copied between the wire (little-endian) and memory unchanged;
 * the library gives them no meaning.
 *
 * Short replies: a query refuses a reply that ends before the last byte it
 * reads (#DSC_EFAIL) and then writes nothing to its outputs; the network
 * status tables keep only the entries that arrived whole. After any result
 * other than #DSC_OK the outputs must not be used.
 * @{ */

/** File system information: the first 48 reply payload bytes of query 17,
 * unchanged. All 48 are written on success; nothing after a short reply. */
typedef struct FsInfoRecord {
  uint8_t bytes[48]; /**< payload bytes 0 to 47 as the device sent them */
} FsInfoRecord;
DARV_STATIC_ASSERT(sizeof(FsInfoRecord) == 48, "FsInfoRecord is 48 bytes");
DARV_STATIC_ASSERT(offsetof(FsInfoRecord, bytes) == 0, "FsInfoRecord.bytes");

/** User application information (query 21); each field from the same
 * payload offset. On success every field but reserved50 is written; after a
 * short reply (less than the 56 payload bytes) nothing is. */
typedef struct ApInfoRecord {
  /** Zero-terminated text: the device's text cut to 39 characters, always
   * terminated, zeros after it. */
  char text[DSC_TEXT_FIELD];
  uint32_t dword40;      /**< payload bytes 40 to 43, unchanged (little-endian) */
  uint16_t word44;       /**< payload bytes 44 and 45, unchanged (little-endian) */
  uint8_t byte46;        /**< payload byte 46 */
  uint8_t byte47;        /**< payload byte 47 */
  uint8_t byte48;        /**< payload byte 48 */
  uint8_t byte49;        /**< payload byte 49 */
  uint8_t reserved50[2]; /**< never written by dsc_GetAPInfo */
  uint32_t dword52;      /**< payload bytes 52 to 55, unchanged (little-endian) */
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
  uint32_t dword0; /**< payload bytes 0 to 3, unchanged (little-endian) */
  uint32_t dword4; /**< payload bytes 4 to 7, unchanged (little-endian) */
  uint32_t dword8; /**< payload bytes 8 to 11, unchanged (little-endian) */
  uint16_t word12; /**< payload bytes 12 and 13, unchanged (little-endian) */
  uint16_t word14; /**< payload bytes 14 and 15, unchanged (little-endian) */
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
  uint32_t dword0; /**< entry bytes 0 to 3, unchanged */
  uint32_t dword4; /**< entry bytes 4 to 7, unchanged */
  uint16_t word8;  /**< entry bytes 8 and 9, unchanged */
  uint16_t word10; /**< entry bytes 10 and 11, unchanged */
  uint8_t byte12;  /**< entry byte 12 */
  uint8_t byte13;  /**< entry byte 13 */
  uint8_t byte14;  /**< entry byte 14 */
  uint8_t byte15;  /**< always 0, whatever the device sent */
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

/** Most entries one network status call returns (the largest `max` of
 * dsc_GetNetstat() and dsc_GetNetstat_ex()). */
#define DSC_NETSTAT_MAX 256
/** Most page requests one dsc_GetNetstat_ex() call sends. */
#define DSC_NETSTAT_PAGE_LIMIT 256

/** Reads the device's name (query 16, no login).
 * @param handle device handle, 0 to 511, attached
 * @param name out: #DSC_TEXT_FIELD bytes; the name cut to 39 characters, always
 * terminated (byte 39 included), zeros after it
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * #DSC_EFAIL for a reply without the whole 40-byte field; the transport's
 * codes otherwise.
 * @par Deliberate choice
 * Device texts defined as zero-terminated (names, the time server, port
 * names, the TCP client mode texts, the PPP secrets, the mail account) are
 * cut to their field and always terminated, so a caller may use them as C
 * strings even when a device fills the field; the SNMP and mail alert texts
 * are blocks and copied whole instead. */
DARV_API int DARV_CALL dsc_GetName(int handle, char *name);
/** Reads the file system information (query 17, no login).
 * @param handle device handle, 0 to 511, attached
 * @param info out: the 48 bytes
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetFsInfo(int handle, FsInfoRecord *info);
/** Reads the debug setting (query 19, no login).
 * @param handle device handle, 0 to 511, attached
 * @param value out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetDebug(int handle, int *value);
/** Reads the device's network status table in one reply (query 20, no
 * login).
 * @param handle device handle, 0 to 511, attached
 * @param max entries the caller's array holds, 1 to 256 (sent big-endian)
 * @param count out: entries returned, at most max and never more than
 * arrived whole
 * @param entries out: max entries; on success all max are written, those
 * beyond count as zeros
 * @return as dsc_GetName; #DSC_EINVAL also for max outside 1 to 256. A reply
 * without its 2-byte count is refused (#DSC_EFAIL) and writes nothing. */
DARV_API int DARV_CALL dsc_GetNetstat(int handle, int max, int *count, NetstatEntry *entries);
/** Reads the network status table page by page (query 29, no login): each
 * request asks for the entries still wanted (16 bits big-endian) from a
 * start index (16 bits little-endian, 0 first, then the reply's cursor + 1),
 * until the device answers cursor 0, max entries have arrived, or
 * DSC_NETSTAT_PAGE_LIMIT requests have been sent (a device that keeps
 * answering empty pages with a non-zero cursor cannot hold the call; each
 * page that makes progress adds an entry, so the limit never cuts a table
 * short that a device delivers).
 * @param handle device handle, 0 to 511, attached
 * @param max entries the caller's array holds, 1 to 256
 * @param count out: entries gathered (written only on #DSC_OK)
 * @param entries out: max entries, zeroed first, then filled in order
 * @return #DSC_OK, also when the page limit ends the call; as dsc_GetNetstat
 * otherwise. A failed page (time-out, a reply without its count and cursor)
 * ends the call with its code; the entries gathered until then stay in the
 * array but count is not written. */
DARV_API int DARV_CALL dsc_GetNetstat_ex(int handle, int max, int *count, NetstatEntry *entries);
/** Reads the user application information (query 21, no login).
 * @param handle device handle, 0 to 511, attached
 * @param info out: the record; reserved50 not written
 * @return as dsc_GetName (a reply must hold all 56 payload bytes). */
DARV_API int DARV_CALL dsc_GetAPInfo(int handle, ApInfoRecord *info);
/** Reads the kernel information (query 22, no login).
 * @param handle device handle, 0 to 511, attached
 * @param info   out: the record, all 16 payload bytes
 * @return as dsc_GetName (a reply must hold all 16 payload bytes). */
DARV_API int DARV_CALL dsc_GetKernelInfo(int handle, KernelInfoRecord *info);
/** Reads the user application status (query 23, no login).
 * @param handle device handle, 0 to 511, attached
 * @param status out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetAPStatus(int handle, int *status);
/** Reads the environment mode (query 24, no login).
 * @param handle device handle, 0 to 511, attached
 * @param mode   out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetEnvironmentMode(int handle, int *mode);
/** Reads the console setting (query 25, no login).
 * @param handle device handle, 0 to 511, attached
 * @param value  out: the device's 16-bit value, zero-extended
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetConsole(int handle, int *value);

/** Sets the device's name (command 16, login needed). Payload: the name and
 * zeros up to 40 bytes.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param name at most 39 characters (a longer one: #DSC_EINVAL)
 * @return #DSC_OK; #DSC_EINVAL for a bad handle, null pointer or long name;
 * #DSC_ENOLOGIN without a login (all before any traffic); the device's or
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
 * @param handle device handle, 0 to 511, attached, logged in
 * @param newPassword at most 15 characters; may be empty
 * @return as dsc_SetName. */
DARV_API int DARV_CALL dsc_SetPassword(int handle, const char *newPassword);
/** Sets the device's private key (command 10, login needed): the payload of
 * dsc_SetPassword with the key in place of the password, and always the
 * digest in its last field.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param key at most 14 characters
 * @return as dsc_SetName. */
DARV_API int DARV_CALL dsc_SetPrivateKey(int handle, const char *key);
/** Sets the debug setting (command 19, login needed).
 * @param handle device handle, 0 to 511, attached, logged in
 * @param value only its lowest byte is sent; higher bytes are dropped
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENOLOGIN; the device's
 * or the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetDebug(int handle, int value);
/** Sets the console setting (command 25, login needed).
 * @param handle device handle, 0 to 511, attached, logged in
 * @param value  only its lowest byte is sent
 * @return as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetConsole(int handle, int value);
/** Sets the SDK development flag (configuration command 15). Tests the
 * handle only, not the login: on a handle without a login it returns
 * #DSC_ENET (no connection to send on) and sends nothing.
 * @param handle device handle, 0 to 511, attached
 * @param value  only its lowest byte is sent
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENET without a login
 * connection; the device's or the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetSDKDevFlag(int handle, int value);
/** Returns the device to its factory defaults (command 23 without payload,
 * login needed).
 * @param handle device handle, 0 to 511, attached, logged in
 * @return as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetToFactoryDefault(int handle);

/* The watchdog calls have C++ linkage: the library exports them under the
 * platform compiler's type-encoding names, given below. C++ callers call
 * them as declared. C callers look them up by those names
 * (GetProcAddress, dlsym) and call through the pointer types. */
/** Pointer type of dsc_GetWatchdog, for C callers that look it up by
 * #DSC_GETWATCHDOG_SYMBOL.
 * @param handle  device handle, 0 to 511, attached
 * @param enabled out: 1 when the device's 16-bit value is not 0, else 0
 * @return as dsc_GetName. */
typedef int(DARV_CALL *DscGetWatchdogProc)(int handle, int *enabled);
/** Pointer type of dsc_SetWatchdog, for C callers that look it up by
 * #DSC_SETWATCHDOG_SYMBOL.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param value  only its lowest byte is sent
 * @return as dsc_SetDebug. */
typedef int(DARV_CALL *DscSetWatchdogProc)(int handle, int value);
#if defined(_WIN32)
/** Exported name of dsc_GetWatchdog (the platform compiler's encoding). */
#define DSC_GETWATCHDOG_SYMBOL "?dsc_GetWatchdog@@YGHHPAH@Z"
/** Exported name of dsc_SetWatchdog (the platform compiler's encoding). */
#define DSC_SETWATCHDOG_SYMBOL "?dsc_SetWatchdog@@YGHHH@Z"
#else
/** Exported name of dsc_GetWatchdog (the platform compiler's encoding). */
#define DSC_GETWATCHDOG_SYMBOL "_Z15dsc_GetWatchdogiPi"
/** Exported name of dsc_SetWatchdog (the platform compiler's encoding). */
#define DSC_SETWATCHDOG_SYMBOL "_Z15dsc_SetWatchdogii"
#endif
#ifdef __cplusplus
} /* extern "C" */
/** Reads the watchdog switch (query 18, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param enabled out: 1 when the device's 16-bit value is not 0, else 0
 * @return as dsc_GetName. */
DARV_API int DARV_CALL dsc_GetWatchdog(int handle, int *enabled);
/** Sets the watchdog switch (command 18, login needed).
 * @param handle device handle, 0 to 511, attached, logged in
 * @param value only its lowest byte is sent
 * @return as dsc_SetDebug. */
DARV_API int DARV_CALL dsc_SetWatchdog(int handle, int value);
extern "C" {
#endif

/** @} */

/* ==== end of section: identity ==== */

/* ==== Time settings ==== (section: time) */

/** @name Time settings
 * Queries need no login; commands need one (#DSC_ENOLOGIN without, before any
 * traffic). Short replies: a query refuses a reply that ends before the last
 * byte it reads (#DSC_EFAIL) and then writes nothing to its outputs.
 * @{ */

/** The device's own form of a date and time: eight 16-bit fields,
 * little-endian on the wire, copied unchanged. A reply without all 16 bytes
 * is refused and leaves the caller's record (and SYSTEMTIME) as it was. */
typedef struct TimeRecord {
  uint16_t year;         /**< counted from 1900: 124 is 2024 */
  uint16_t month;        /**< counted from 0: January is 0 */
  uint16_t dayOfWeek;    /**< as the device keeps it; unchecked */
  uint16_t day;          /**< day of the month */
  uint16_t hour;         /**< hours */
  uint16_t minute;       /**< minutes */
  uint16_t second;       /**< seconds */
  uint16_t milliseconds; /**< milliseconds */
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
  uint16_t wYear;         /**< full year, 2024 */
  uint16_t wMonth;        /**< 1 to 12 */
  uint16_t wDayOfWeek;    /**< copied unchanged from or to the device's record */
  uint16_t wDay;          /**< day of the month */
  uint16_t wHour;         /**< hours */
  uint16_t wMinute;       /**< minutes */
  uint16_t wSecond;       /**< seconds */
  uint16_t wMilliseconds; /**< milliseconds */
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

/** Zones in the library's table: dsc_Set_TimeZone_Index() takes indexes 0
 * to DSC_TIME_ZONES - 1. */
#define DSC_TIME_ZONES 70

/** Reads the device's clock (query 26, no login).
 * @param handle device handle, 0 to 511, attached
 * @param record out: the 16 payload bytes, unchanged
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * #DSC_EFAIL for a reply without the 16 bytes; the transport's codes
 * otherwise. */
DARV_API int DARV_CALL dsc_GetTime(int handle, TimeRecord *record);
/** Reads the device's clock as a SYSTEMTIME (query 26, no login): the device
 * record with 1900 added to the year and 1 to the month (16-bit
 * arithmetic), the other six fields unchanged.
 * @param handle device handle, 0 to 511, attached
 * @param time out: written only on #DSC_OK
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_GetWinTime(int handle, DARV_SYSTEMTIME *time);
/** Reads the time server's name (query 27, no login).
 * @param handle device handle, 0 to 511, attached
 * @param server out: #DSC_TEXT_FIELD bytes; the name cut to 39 characters, always
 * terminated (byte 39 included), zeros after it
 * @return as dsc_GetTime (a reply must hold the whole 40-byte field). */
DARV_API int DARV_CALL dsc_GetTimeServer(int handle, char *server);
/** Reads the time zone (query 28, no login).
 * @param handle device handle, 0 to 511, attached
 * @param offset out: UTC offset in seconds, signed, positive east
 * @param index out: the device's zone index
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_GetTimeZone(int handle, int *offset, int *index);
/** Reads the zone index alone (query 28, no login).
 * @param handle device handle, 0 to 511, attached
 * @param index out: stored 0 first, then the index on #DSC_OK; stays 0 after
 * any other result
 * @return as dsc_GetTime. */
DARV_API int DARV_CALL dsc_Get_TimeZone_Index(int handle, int *index);

/** Sets the device's clock (command 26, login needed): the record, unchanged
 * and unchecked.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param record the time to set, in the device's form; sent as it lies
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or null pointer; #DSC_ENOLOGIN
 * without a login (both before any traffic); the device's or the
 * transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetTime(int handle, const TimeRecord *record);
/** Sets the device's clock from a SYSTEMTIME (command 26, login needed): a
 * copy is converted (a year up to 1900 becomes 0, else year - 1900; month 0
 * stays 0, else month - 1) and sent; the caller's structure is never
 * changed, so a retry sends the same time.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param time   the time to set, full year and months 1 to 12; not NULL
 * @return as dsc_SetTime.
 * @par Deliberate choice
 * The conversion works on a copy and the record is const: converting the
 * caller's own structure in place would make a second call (a retry after a
 * time-out) send a year 1900 and a month one lower again. */
DARV_API int DARV_CALL dsc_SetWinTime(int handle, const DARV_SYSTEMTIME *time);
/** Sets the time server's name (command 27, login needed). Payload: the name
 * and zeros up to 40 bytes.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param server at most 39 characters (a longer one: #DSC_EINVAL before any
 * traffic)
 * @return as dsc_SetTime. */
DARV_API int DARV_CALL dsc_SetTimeServer(int handle, const char *server);
/** Sets the time zone (command 28, login needed): offset and index as
 * signed 32-bit little-endian values, unchecked.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param offset UTC offset in seconds, positive east
 * @param index the device's zone index
 * @return #DSC_OK; #DSC_EINVAL for a bad handle; #DSC_ENOLOGIN; the device's or
 * the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetTimeZone(int handle, int offset, int index);
/** Sets the time zone by index (command 28, login needed): sends the offset
 * of the library's table of 70 zones with the index.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param index 0 to 69 (else #DSC_EINVAL, after the handle and login tests)
 * @return as dsc_SetTimeZone. */
DARV_API int DARV_CALL dsc_Set_TimeZone_Index(int handle, int index);

/** @} */

/* ==== end of section: time ==== */

/* ==== Network settings ==== (section: network) */

/** @name Network settings
 * Settings-set selectors: which of the device's settings sets a network call
 * reads or writes. 0 to 64 and 255 (no meaning of the library's own); the
 * name-server command accepts 1 to 64 and 255. Sent as 16 bits,
 * little-endian. Addresses are IPv4 in network byte order (first octet at the
 * lowest address), copied unchanged both ways.
 *
 * Queries need no login; commands need one (#DSC_ENOLOGIN without it, before
 * any traffic). Short replies: every query below refuses a reply that ends
 * before the last byte it reads (#DSC_EFAIL) and then writes nothing to its
 * outputs; after any result other than #DSC_OK the outputs must not be used.
 * Every command expects a reply without payload.
 * @{ */

/** The IP location settings of one settings set. A failed read (a short
 * reply included) leaves it as it was. */
typedef struct IpLocationRecord {
  /** Zero-terminated text, at most 39 characters. Read: the device's text
   * cut to 39 characters, always terminated, zeros after it. */
  char text[DSC_TEXT_FIELD];
  uint16_t value1; /**< device-defined 16-bit value, copied unchanged */
  uint16_t value2; /**< device-defined 16-bit value, copied unchanged */
} IpLocationRecord;
DARV_STATIC_ASSERT(sizeof(IpLocationRecord) == 44, "IpLocationRecord is 44 bytes");
DARV_STATIC_ASSERT(offsetof(IpLocationRecord, text) == 0, "IpLocationRecord.text");
DARV_STATIC_ASSERT(offsetof(IpLocationRecord, value1) == 40, "IpLocationRecord.value1");
DARV_STATIC_ASSERT(offsetof(IpLocationRecord, value2) == 42, "IpLocationRecord.value2");

/** One entry of the device's interface table, copied unchanged; the
 * library gives the fields no meaning. A failed read (a short reply
 * included) writes no entry and no count; a reply whose count says more
 * entries than arrived gives those that arrived whole. */
typedef struct IfConfigEntry {
  uint16_t value16[2]; /**< 16-bit values at offsets 0 and 2 */
  uint32_t value32[3]; /**< 32-bit values at offsets 4, 8 and 12 */
} IfConfigEntry;
DARV_STATIC_ASSERT(sizeof(IfConfigEntry) == 16, "IfConfigEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(IfConfigEntry, value16) == 0, "IfConfigEntry.value16");
DARV_STATIC_ASSERT(offsetof(IfConfigEntry, value32) == 4, "IfConfigEntry.value32");

/** The device's SNMP settings. On the wire the second and third texts change
 * places; both directions undo that, so a record read and written back
 * reaches the device unchanged, byte for byte. The four texts are 40-byte
 * blocks, not strings: copied whole in both directions, bytes after a
 * terminator included. A text may fill all 40 bytes with no terminator, so
 * read each with a bounded length (strnlen(text1, 40)). A failed read (a
 * short reply included) leaves the record as it was. */
typedef struct SnmpRecord {
  uint8_t value;              /**< device-defined 8-bit value */
  uint8_t reserved[3];        /**< never written by dsc_GetSNMP, sent as zero by dsc_SetSNMP */
  char text1[DSC_TEXT_FIELD]; /**< first text (wire offset 4); a block, may lack a terminator */
  char text2[DSC_TEXT_FIELD]; /**< second text (wire offset 84); a block, may lack a terminator */
  char text3[DSC_TEXT_FIELD]; /**< third text (wire offset 44); a block, may lack a terminator */
  char text4[DSC_TEXT_FIELD]; /**< fourth text (wire offset 124); a block, may lack a terminator */
} SnmpRecord;
DARV_STATIC_ASSERT(sizeof(SnmpRecord) == 164, "SnmpRecord is 164 bytes");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, value) == 0, "SnmpRecord.value");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, reserved) == 1, "SnmpRecord.reserved");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text1) == 4, "SnmpRecord.text1");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text2) == 44, "SnmpRecord.text2");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text3) == 84, "SnmpRecord.text3");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text4) == 124, "SnmpRecord.text4");

/** Status of the device's Ethernet physical layer: the first 8 reply
 * payload bytes, copied unchanged; their meaning is the device's. A failed
 * read (a short reply included) leaves it as it was. */
typedef struct PhyStatusRecord {
  uint8_t byte0;  /**< 8-bit value at offset 0 */
  uint8_t byte1;  /**< 8-bit value at offset 1 */
  uint16_t word2; /**< 16-bit value at offset 2, as the device sent it */
  uint8_t byte4;  /**< 8-bit value at offset 4 */
  uint8_t byte5;  /**< 8-bit value at offset 5 */
  uint8_t byte6;  /**< 8-bit value at offset 6 */
  uint8_t byte7;  /**< 8-bit value at offset 7 */
} PhyStatusRecord;
DARV_STATIC_ASSERT(sizeof(PhyStatusRecord) == 8, "PhyStatusRecord is 8 bytes");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte0) == 0, "PhyStatusRecord.byte0");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte1) == 1, "PhyStatusRecord.byte1");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, word2) == 2, "PhyStatusRecord.word2");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte4) == 4, "PhyStatusRecord.byte4");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte5) == 5, "PhyStatusRecord.byte5");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte6) == 6, "PhyStatusRecord.byte6");
DARV_STATIC_ASSERT(offsetof(PhyStatusRecord, byte7) == 7, "PhyStatusRecord.byte7");

/** Mode of the device's Ethernet physical layer: two device-defined bytes,
 * sent unchanged. */
typedef struct PhyModeRecord {
  uint8_t byte0; /**< first byte sent */
  uint8_t byte1; /**< second byte sent */
} PhyModeRecord;
DARV_STATIC_ASSERT(sizeof(PhyModeRecord) == 2, "PhyModeRecord is 2 bytes");
DARV_STATIC_ASSERT(offsetof(PhyModeRecord, byte0) == 0, "PhyModeRecord.byte0");
DARV_STATIC_ASSERT(offsetof(PhyModeRecord, byte1) == 1, "PhyModeRecord.byte1");

/** Reads the device's IP address of a settings set (query 33).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param address out: the address, network byte order
 * @return #DSC_OK; #DSC_EINVAL for a bad handle, null pointer or index (nothing
 * sent); #DSC_EFAIL for a short reply; the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_GetIP(int handle, int index, uint32_t *address);
/** Reads the netmask of a settings set (query 34).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param address out: the netmask, network byte order
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetNetmask(int handle, int index, uint32_t *address);
/** Reads the gateway address of a settings set (query 35).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param address out: the gateway, network byte order
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetGateway(int handle, int index, uint32_t *address);
/** Reads the IP configuration value of a settings set (query 36).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param value out: the device's 8-bit value, zero-extended
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetIPConfig(int handle, int index, int *value);
/** Reads the IP location record of a settings set (query 37).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param record out: the text (cut to 39 characters and terminated) and the
 * two 16-bit values
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetIPLocation(int handle, int index, IpLocationRecord *record);
/** Reads the device's interface table (query 38).
 * @param handle device handle
 * @param max entries the caller's array holds, 1 to #DSC_IFCONFIG_ENTRIES (sent big-endian)
 * @param count out: entries copied, at most max and never more than arrived
 * whole
 * @param entries out: max entries; on success all max are written, those
 * beyond count as zeros
 * @return as dsc_GetIP; #DSC_EINVAL also for max outside 1 to #DSC_IFCONFIG_ENTRIES. A reply
 * without its count is refused (#DSC_EFAIL). */
DARV_API int DARV_CALL dsc_GetIfConfig(int handle, int max, int *count, IfConfigEntry *entries);
/** Reads the two name servers of a settings set (query 39).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255 (0 is allowed here)
 * @param dns1 out: first server, network byte order
 * @param dns2 out: second server, network byte order
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetDNS(int handle, int index, uint32_t *dns1, uint32_t *dns2);
/** Reads the SNMP record (query 40, no payload).
 * @param handle device handle
 * @param record out: the value and the four texts, each its 40 bytes as the
 * device sent them (possibly without a terminator); reserved bytes not
 * written
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetSNMP(int handle, SnmpRecord *record);
/** Reads the physical-layer status (query 42).
 * @param handle device handle
 * @param selector not checked; only its lowest byte is sent
 * @param record out: the 8-byte status
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetPHYStatus(int handle, int selector, PhyStatusRecord *record);

/** Sets the device's IP address of a settings set (command 33). Payload:
 * the address, then the index.
 * @param handle device handle, logged in
 * @param index settings set, 0 to 64 or 255
 * @param address network byte order; a last octet of 0 or 255 is refused
 * @return #DSC_OK; #DSC_EINVAL for a bad handle, index or address; #DSC_ENOLOGIN
 * without a login (both before any traffic); the device's or the transport's
 * codes otherwise. */
DARV_API int DARV_CALL dsc_SetIP(int handle, int index, uint32_t address);
/** Sets the netmask of a settings set (command 34). Payload: the netmask,
 * then the index.
 * @param handle device handle, logged in
 * @param index settings set, 0 to 64 or 255
 * @param address the netmask, network byte order; any value
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetNetmask(int handle, int index, uint32_t address);
/** Sets the gateway of a settings set (command 35). Payload: the gateway,
 * then the index.
 * @param handle device handle, logged in
 * @param index settings set, 0 to 64 or 255
 * @param address the gateway, network byte order; any value
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetGateway(int handle, int index, uint32_t address);
/** Sets the IP configuration value of a settings set (command 36). Payload:
 * the index, then the value's lowest byte.
 * @param handle device handle, logged in
 * @param index settings set, 0 to 64 or 255
 * @param value only its lowest byte is sent
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetIPConfig(int handle, int index, int value);
/** Sets the IP location record of a settings set (command 37). Payload: the
 * index, two zeros, the text's 40-byte field, the two values.
 * @param handle device handle, logged in
 * @param index settings set, 0 to 64 or 255
 * @param record its text must fit the field (at most 39 characters): a
 * longer one is refused with #DSC_EINVAL before any traffic, never cut. A null
 * record gives #DSC_EINVAL even without a login.
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetIPLocation(int handle, int index, const IpLocationRecord *record);
/** Sets the two name servers of a settings set (command 39). Payload: the
 * index, two zeros, the two addresses.
 * @param handle device handle, logged in
 * @param index settings set, 1 to 64 or 255 (0 is refused here)
 * @param dns1 first server, network byte order
 * @param dns2 second server, network byte order
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetDNS(int handle, int index, uint32_t dns1, uint32_t dns2);
/** Sets the SNMP record (command 40). Texts go as 40-byte blocks, exactly as
 * they lie in the record (a 40-character text needs no terminator), the
 * reserved bytes as zero.
 * @param handle device handle, logged in
 * @param record the record; null gives #DSC_EINVAL after the login test
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetSNMP(int handle, const SnmpRecord *record);
/** Sets the physical-layer mode (command 42): the record's two bytes.
 * @param handle device handle, logged in
 * @param record the mode; null gives #DSC_EINVAL after the login test
 * @return as dsc_SetIP. */
DARV_API int DARV_CALL dsc_SetPhyMode(int handle, const PhyModeRecord *record);

/** @} */

/* ==== end of section: network ==== */

/* ==== Alerts, IP filter, mail and log clearing ==== (section: alerts) */

/** @name Alerts, IP filter, mail and log clearing
 * Queries need no login; commands need one (#DSC_ENOLOGIN without it, before
 * any traffic). Short replies: every query and command 97 below refuses a
 * reply that ends before the last byte it reads (#DSC_EFAIL) and then writes
 * nothing to its outputs; counted lists are cut to the entries that arrived
 * whole. After any result other than #DSC_OK the outputs must not be used.
 * @{ */

/** The mail alert settings; the same layout in memory and on the wire. A
 * failed read (a short reply included) leaves it as it was. */
typedef struct MailAlertRecord {
  /** Text of up to 40 characters, zero-terminated unless it fills all 40
   * bytes: read it with a bounded length (strnlen(text, 40)). Read as the
   * 40 bytes the device sent; sent up to its first zero (all 40 bytes when
   * it has none), zeros after it. */
  char text[DSC_TEXT_FIELD];
  uint32_t value; /**< device-defined 32-bit value, copied unchanged */
  /** Five 64-byte texts, copied as blocks both ways, bytes after a
   * terminator included; each may fill all 64 bytes with no terminator, so
   * read it with a bounded length (strnlen(texts[i], 64)). */
  char texts[5][DSC_MAIL_TEXT_FIELD];
} MailAlertRecord;
DARV_STATIC_ASSERT(sizeof(MailAlertRecord) == 364, "MailAlertRecord is 364 bytes");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, text) == 0, "MailAlertRecord.text");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, value) == 40, "MailAlertRecord.value");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, texts) == 44, "MailAlertRecord.texts");

/** The device-wide alert settings. A failed read (a short reply included)
 * leaves it as it was. */
typedef struct AlertRecord {
  uint16_t value[3]; /**< three device-defined 16-bit values, copied unchanged */
} AlertRecord;
DARV_STATIC_ASSERT(sizeof(AlertRecord) == 6, "AlertRecord is 6 bytes");
DARV_STATIC_ASSERT(offsetof(AlertRecord, value) == 0, "AlertRecord.value");

/** The alert setting of one port. A failed read (a short reply included,
 * one that ends before the entries its count announces too) writes no
 * entry: the port-table rule of the serial port settings. */
typedef struct PortAlertEntry {
  uint8_t bytes[4]; /**< device-defined; read whole, only bytes 0 to 2 written */
} PortAlertEntry;
DARV_STATIC_ASSERT(sizeof(PortAlertEntry) == 4, "PortAlertEntry is 4 bytes");
DARV_STATIC_ASSERT(offsetof(PortAlertEntry, bytes) == 0, "PortAlertEntry.bytes");

/** One entry of the device's IP filter table (#DSC_IPFILTER_ENTRIES entries). A failed read (a
 * short reply included) writes no entry and no flag; a reply whose count
 * says more entries than arrived gives those that arrived whole. */
typedef struct IpFilterEntry {
  uint8_t bytes[12]; /**< device-defined, copied unchanged both ways */
} IpFilterEntry;
DARV_STATIC_ASSERT(sizeof(IpFilterEntry) == 12, "IpFilterEntry is 12 bytes");
DARV_STATIC_ASSERT(offsetof(IpFilterEntry, bytes) == 0, "IpFilterEntry.bytes");

/** Entries of the IP filter table, and of the arrays its calls take. */
#define DSC_IPFILTER_ENTRIES 16
/** Bytes of each dsc_RetriveMailAcount output. */
#define DSC_MAIL_ACCOUNT_FIELD 16

/** Reads the mail alert record (query 41, no payload).
 * @param handle device handle
 * @param record out: the 364 bytes of the reply payload, copied unchanged
 * (texts possibly without a terminator)
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * #DSC_EFAIL for a short reply; the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_GetMailAlert(int handle, MailAlertRecord *record);
/** Sets the mail alert record (command 41): the first text up to its first
 * zero (all 40 bytes when it has none) and zeros after it, then the value
 * and the five 64-byte texts exactly as they lie in the record.
 * @param handle device handle, logged in
 * @param record the record; null gives #DSC_EINVAL after the login test
 * @return #DSC_OK; #DSC_EINVAL for a bad handle or a null record; #DSC_ENOLOGIN
 * without a login (both before any traffic); the device's or the transport's
 * codes otherwise. */
DARV_API int DARV_CALL dsc_SetMailAlert(int handle, const MailAlertRecord *record);
/** Reads the alert record (query 82, no payload).
 * @param handle device handle
 * @param record out: the three values
 * @return as dsc_GetMailAlert. */
DARV_API int DARV_CALL dsc_GetAlert(int handle, AlertRecord *record);
/** Sets the alert record (command 82): the three values and two zeros.
 * @param handle device handle, logged in
 * @param record the record; null gives #DSC_EINVAL after the login test
 * @return as dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_SetAlert(int handle, const AlertRecord *record);
/** Reads per-port alert entries (query 83).
 * @param handle device handle
 * @param port 0 for every port, 1 to #DSC_MAX_PORTS for one (sent as 32 bits,
 * little-endian)
 * @param entries out: #DSC_MAX_PORTS entries for port 0 (as many written as the device
 * reports, at most #DSC_MAX_PORTS; the rest untouched), one for a single port; a reply
 * shorter than the entries it announces is refused (#DSC_EFAIL, nothing
 * written)
 * @return as dsc_GetMailAlert; #DSC_EINVAL also for port outside 0 to #DSC_MAX_PORTS. */
DARV_API int DARV_CALL dsc_GetPortAlert(int handle, int port, PortAlertEntry *entries);
/** Sets the alert entry of a port (command 83): the port's lowest byte,
 * three zeros, the entry's bytes 0 to 2, a zero.
 * @param handle device handle, logged in
 * @param port 0 for every port, 1 to #DSC_MAX_PORTS for one
 * @param entry the entry; null gives #DSC_EINVAL after the login test
 * @return as dsc_SetMailAlert; #DSC_EINVAL also for port outside 0 to #DSC_MAX_PORTS. */
DARV_API int DARV_CALL dsc_SetPortAlert(int handle, int port, const PortAlertEntry *entry);
/** Reads the IP filter table (query 81).
 * @param handle device handle
 * @param which lowest byte sent; 0 asks for the whole table
 * @param flag out: the filter flag, zero-extended
 * @param entries out: for which 0, DSC_IPFILTER_ENTRIES entries (as many
 * written as the device reports and sent whole, at most #DSC_IPFILTER_ENTRIES; the rest
 * untouched); otherwise exactly one entry
 * @return as dsc_GetMailAlert. */
DARV_API int DARV_CALL dsc_GetIPFilter(int handle, int which, int *flag, IpFilterEntry *entries);
/** Writes the IP filter table: 17 commands 81, entries 0 to 15 with mode
 * byte 1, then entry 0 again with the flag's lowest byte as mode byte. Stops
 * at the first failure, whose code it returns; the entries sent before it
 * stay on the device.
 * @param handle device handle, logged in
 * @param flag only its lowest byte is sent
 * @param entries DSC_IPFILTER_ENTRIES entries; null gives #DSC_EINVAL after
 * the login test, before any traffic
 * @return as dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_SetIPFilter(int handle, int flag, const IpFilterEntry *entries);
/** Clears the device's log (command 84, no payload).
 * @param handle device handle, logged in
 * @return as dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_ClearLog(int handle);
/** Sets the mail account (command 96). The password travels masked with MD5
 * of the login password and a random nonce sent in front of the user name.
 * @param handle device handle, logged in
 * @param user cut to 15 characters without an error; null gives #DSC_EINVAL
 * after the login test
 * @param password cut to 15 characters without an error; null as user
 * @return as dsc_SetMailAlert; #DSC_ENET when the platform gives no random
 * nonce or no MD5. */
DARV_API int DARV_CALL dsc_SetMailAcount(int handle, const char *user, const char *password);
/** Reads the mail account (command 97, no payload); the device masks the
 * password with the login password and a nonce of its choice.
 * @param handle device handle, logged in
 * @param user out: DSC_MAIL_ACCOUNT_FIELD bytes, at most 15 characters,
 * always terminated, zeros after; null gives #DSC_EINVAL after the login test
 * @param password out: DSC_MAIL_ACCOUNT_FIELD bytes, as user
 * @return as dsc_SetMailAlert; #DSC_EFAIL for a short reply, with nothing
 * written. */
DARV_API int DARV_CALL dsc_RetriveMailAcount(int handle, char *user, char *password);

/** @} */

/* ==== end of section: alerts ==== */

/* ==== Serial port settings ==== (section: serial) */

/**
 * @name Serial port settings
 *
 * Per-port items of the serial ports: I/O control, FIFO, interface, line
 * status, data count and port name. Each Get sends one query (UDP, no login
 * needed); each Set sends one configuration command over the login
 * connection (dsc_Login first). The library gives the values no meaning and
 * does not range-check them; multi-byte values are little-endian on the wire
 * and reach the caller in host order.
 *
 * Port number: 1 to #DSC_MAX_PORTS selects one port, 0 means all ports; only its lowest
 * 8 bits travel. A Get for port 0 fills as many entries as the device
 * reports, at most #DSC_MAX_PORTS, so the caller provides room for #DSC_MAX_PORTS; entries beyond
 * those reported are left untouched, and the call does not say how many it
 * wrote. A Get for one port fills exactly one entry. A Set sends the port
 * number, 0 included, unchanged.
 *
 * Port-table replies: the device's count (reply byte 21) is cut to 16. A
 * reply that ends before the last byte of the entries it announces (for
 * port 0), or of its one entry (for one port), is refused whole: the Get
 * returns #DSC_EFAIL and writes nothing, so a caller never reads stale memory as
 * device data. This rule holds for every per-port Get of the library: the
 * serial port and operating mode Gets, dsc_GetPortAlert, dsc_GetPPPStatus
 * and dsc_GetPPPStatistic.
 *
 * Results of every Get: #DSC_OK on success; #DSC_EINVAL null output, bad or unused handle,
 * port number outside 0 to #DSC_MAX_PORTS (nothing sent); #DSC_ETIMEOUT no reply in the attempts
 * allowed; #DSC_ENET socket failure; #DSC_EABORT aborted by the ProgressProc; #DSC_EFAIL a short
 * reply, refused whole as above (nothing written).
 *
 * Results of every Set: #DSC_OK on success; #DSC_EINVAL bad or unused handle; #DSC_ENOLOGIN not logged
 * in (tested before the other arguments); #DSC_EINVAL port number outside 0 to #DSC_MAX_PORTS or
 * null pointer (nothing sent); #DSC_EFAIL the device refused or answered out of
 * form; #DSC_ETIMEOUT, #DSC_ENET, #DSC_EABORT as above; #DSC_EINVAL, #DSC_EDEV254, #DSC_EDEV252 the device's status
 * 251, 254, 252 or 255.
 * @{
 */

/** Serial I/O control of one port, as the device reports it. 8 bytes. */
typedef struct SerialIOCtlEntry {
  uint32_t value;  /**< 32-bit value, as the device sent it */
  uint8_t first;   /**< first byte value */
  uint8_t second;  /**< second byte value */
  uint8_t zero[2]; /**< always 0 */
} SerialIOCtlEntry;

DARV_STATIC_ASSERT(sizeof(SerialIOCtlEntry) == 8, "SerialIOCtlEntry is 8 bytes");
DARV_STATIC_ASSERT(offsetof(SerialIOCtlEntry, value) == 0, "SerialIOCtlEntry.value");
DARV_STATIC_ASSERT(offsetof(SerialIOCtlEntry, first) == 4, "SerialIOCtlEntry.first");
DARV_STATIC_ASSERT(offsetof(SerialIOCtlEntry, second) == 5, "SerialIOCtlEntry.second");
DARV_STATIC_ASSERT(offsetof(SerialIOCtlEntry, zero) == 6, "SerialIOCtlEntry.zero");

/** Data counters of one port, as the device reports them. 16 bytes. */
typedef struct SerialDataCountEntry {
  uint32_t count[4]; /**< four 32-bit values, as the device sent them */
} SerialDataCountEntry;

DARV_STATIC_ASSERT(sizeof(SerialDataCountEntry) == 16, "SerialDataCountEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(SerialDataCountEntry, count) == 0, "SerialDataCountEntry.count");

/** Name of one port. 16 bytes. */
typedef struct SerialPortNameEntry {
  char name[DSC_PORT_NAME_FIELD]; /**< at most 15 characters, zero-terminated, zero-filled */
} SerialPortNameEntry;

DARV_STATIC_ASSERT(sizeof(SerialPortNameEntry) == 16, "SerialPortNameEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(SerialPortNameEntry, name) == 0, "SerialPortNameEntry.name");

/**
 * Reads the serial I/O control of one port or all ports (query 49, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param option  query option byte; its lowest 8 bits are sent unchanged
 * @param entries out: 1 entry, or room for #DSC_MAX_PORTS with port 0; bytes 6 and 7 of
 *                each entry written are 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialIOCtl(int handle, int port, int option, SerialIOCtlEntry *entries);

/**
 * Reads the FIFO setting of one port or all ports (query 50, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param option query option byte; its lowest 8 bits are sent unchanged
 * @param values out: one byte per port; 1 byte, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialFIFO(int handle, int port, int option, uint8_t *values);

/**
 * Reads the interface setting of one port or all ports (query 52, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param option query option byte; its lowest 8 bits are sent unchanged
 * @param values out: one byte per port; 1 byte, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialInterface(int handle, int port, int option, uint8_t *values);

/**
 * Reads the line status of one port or all ports (query 53, no login). A
 * status item: it has no Set.
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param values out: one byte per port; 1 byte, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialLineStatus(int handle, int port, uint8_t *values);

/**
 * Reads the data counters of one port or all ports (query 54, no login). A
 * status item: it has no Set.
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialDataCount(int handle, int port, SerialDataCountEntry *entries);

/**
 * Reads the name of one port or all ports (query 55, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param names  out: 1 entry, or room for #DSC_MAX_PORTS with port 0. Each entry written
 *               holds the device's text cut to 15 characters, zero-terminated
 *               and zero-filled, even when the device sent 16 characters
 *               without a terminator.
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialPortName(int handle, int port, SerialPortNameEntry *names);

/**
 * Writes the serial I/O control of a port (command 49, login needed): the
 * payload is the port number and the lowest 8 bits of the three settings.
 * @param handle   device handle, 0 to 511, attached and logged in
 * @param port     0 to #DSC_MAX_PORTS, sent unchanged
 * @param setting1 first setting byte (lowest 8 bits sent)
 * @param setting2 second setting byte (lowest 8 bits sent)
 * @param setting3 third setting byte (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialIOCtl(int handle, int port, int setting1, int setting2, int setting3);

/**
 * Writes the FIFO setting of a port (command 50, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param value  the setting (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialFIFO(int handle, int port, int value);

/**
 * Writes the interface setting of a port (command 52, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param value  the setting (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialInterface(int handle, int port, int value);

/**
 * Writes the name of a port (command 55, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param name   zero-terminated text; a longer one is cut to its first 15
 *               characters without an error (a 16-byte field, always
 *               terminated on the wire)
 * @return the results of every Set above; #DSC_EINVAL also for a null name
 */
DARV_API int DARV_CALL dsc_SetSerialPortName(int handle, int port, const char *name);

/** @} */

/* ==== end of section: serial ==== */

/* ==== Port operating modes ==== (section: opmode) */

/**
 * @name Port operating modes
 *
 * Per-port operating mode and the settings of each mode: data packing,
 * inactivity time, TCP alive time, driver mode, TCP server, TCP client and
 * UDP mode. Each Get sends one query (UDP, no login needed); each Set sends
 * one configuration command over the login connection. Port numbers, the
 * filling of caller buffers for port 0 (room for #DSC_MAX_PORTS entries), byte order and
 * the results of every Get and Set are those of the serial port settings
 * above. The library gives the values no meaning and does not range-check
 * them. Fields marked "filled by a query" are the device's and never sent.
 * @{
 */

/** Data packing of one port. 8 bytes. */
typedef struct DataPackingEntry {
  uint8_t byte1;  /**< first byte value */
  uint8_t byte2;  /**< second byte value */
  uint8_t byte3;  /**< third byte value */
  uint8_t filled; /**< filled by a query; never sent */
  uint32_t value; /**< 32-bit value */
} DataPackingEntry;

DARV_STATIC_ASSERT(sizeof(DataPackingEntry) == 8, "DataPackingEntry is 8 bytes");
DARV_STATIC_ASSERT(offsetof(DataPackingEntry, byte1) == 0, "DataPackingEntry.byte1");
DARV_STATIC_ASSERT(offsetof(DataPackingEntry, byte2) == 1, "DataPackingEntry.byte2");
DARV_STATIC_ASSERT(offsetof(DataPackingEntry, byte3) == 2, "DataPackingEntry.byte3");
DARV_STATIC_ASSERT(offsetof(DataPackingEntry, filled) == 3, "DataPackingEntry.filled");
DARV_STATIC_ASSERT(offsetof(DataPackingEntry, value) == 4, "DataPackingEntry.value");

/** TCP server mode of one port. 8 bytes. */
typedef struct TCPServerModeEntry {
  uint16_t value1;   /**< first 16-bit value */
  uint16_t value2;   /**< second 16-bit value */
  uint8_t byte;      /**< byte value */
  uint8_t filled[3]; /**< filled by a query; never sent */
} TCPServerModeEntry;

DARV_STATIC_ASSERT(sizeof(TCPServerModeEntry) == 8, "TCPServerModeEntry is 8 bytes");
DARV_STATIC_ASSERT(offsetof(TCPServerModeEntry, value1) == 0, "TCPServerModeEntry.value1");
DARV_STATIC_ASSERT(offsetof(TCPServerModeEntry, value2) == 2, "TCPServerModeEntry.value2");
DARV_STATIC_ASSERT(offsetof(TCPServerModeEntry, byte) == 4, "TCPServerModeEntry.byte");
DARV_STATIC_ASSERT(offsetof(TCPServerModeEntry, filled) == 5, "TCPServerModeEntry.filled");

/** TCP client mode of one port. 172 bytes. */
typedef struct TCPClientModeRecord {
  char text1[DSC_TEXT_FIELD]; /**< at most 39 characters, zero-terminated */
  char text2[DSC_TEXT_FIELD]; /**< at most 39 characters, zero-terminated */
  char text3[DSC_TEXT_FIELD]; /**< at most 39 characters, zero-terminated */
  char text4[DSC_TEXT_FIELD]; /**< at most 39 characters, zero-terminated */
  uint16_t value1;            /**< 16-bit value 1 */
  uint16_t value2;            /**< 16-bit value 2 */
  uint16_t value3;            /**< 16-bit value 3 */
  uint16_t value4;            /**< 16-bit value 4 */
  uint8_t byte;               /**< byte value */
  uint8_t filled[3];          /**< filled by a query; never sent */
} TCPClientModeRecord;

DARV_STATIC_ASSERT(sizeof(TCPClientModeRecord) == 172, "TCPClientModeRecord is 172 bytes");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, text1) == 0, "TCPClientModeRecord.text1");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, text2) == 40, "TCPClientModeRecord.text2");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, text3) == 80, "TCPClientModeRecord.text3");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, text4) == 120, "TCPClientModeRecord.text4");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, value1) == 160, "TCPClientModeRecord.value1");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, value2) == 162, "TCPClientModeRecord.value2");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, value3) == 164, "TCPClientModeRecord.value3");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, value4) == 166, "TCPClientModeRecord.value4");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, byte) == 168, "TCPClientModeRecord.byte");
DARV_STATIC_ASSERT(offsetof(TCPClientModeRecord, filled) == 169, "TCPClientModeRecord.filled");

/** UDP mode of one port. 52 bytes. */
typedef struct UDPModeEntry {
  uint8_t block[48]; /**< passed through unchanged in both directions */
  uint16_t value;    /**< 16-bit value */
  uint8_t filled[2]; /**< filled by a query; never sent */
} UDPModeEntry;

DARV_STATIC_ASSERT(sizeof(UDPModeEntry) == 52, "UDPModeEntry is 52 bytes");
DARV_STATIC_ASSERT(offsetof(UDPModeEntry, block) == 0, "UDPModeEntry.block");
DARV_STATIC_ASSERT(offsetof(UDPModeEntry, value) == 48, "UDPModeEntry.value");
DARV_STATIC_ASSERT(offsetof(UDPModeEntry, filled) == 50, "UDPModeEntry.filled");

/**
 * Reads the operating mode of one port or all ports (query 65, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param values out: per port the device's mode byte sign-extended (0xFF is
 *               -1); 1 value, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetOpMode(int handle, int port, int32_t *values);

/**
 * Reads the data packing of one port or all ports (query 66, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or room for #DSC_MAX_PORTS with port 0; copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetDataPacking(int handle, int port, DataPackingEntry *entries);

/**
 * Reads the inactivity time of one port or all ports (query 68, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param values out: per port the low 16 bits of the device's 32-bit value;
 *               1 value, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetInactivityTime(int handle, int port, uint16_t *values);

/**
 * Reads the TCP alive time of one port or all ports (query 69, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param values out: per port the low 16 bits of the device's 32-bit value;
 *               1 value, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetTCPAliveTime(int handle, int port, uint16_t *values);

/**
 * Reads the driver mode of one port or all ports (query 70, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param values out: one byte per port; 1 byte, or room for #DSC_MAX_PORTS with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetDriverMode(int handle, int port, uint8_t *values);

/**
 * Reads the TCP server mode of one port or all ports (query 71, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or room for #DSC_MAX_PORTS with port 0; copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetTCPServerMode(int handle, int port, TCPServerModeEntry *entries);

/**
 * Reads the TCP client mode of one port (query 72, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to #DSC_MAX_PORTS; 0 is refused with #DSC_EINVAL (one record only)
 * @param record out: the device's record; each text is cut to 39
 *               characters, zero-terminated and zero-filled, even when the
 *               device sent a field without a terminator
 * @return the results of every Get; #DSC_EFAIL for a reply without the whole record
 */
DARV_API int DARV_CALL dsc_GetTCPClientMode(int handle, int port, TCPClientModeRecord *record);

/**
 * Reads the UDP mode of one port or all ports (query 73, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or room for #DSC_MAX_PORTS (832 bytes) with port 0;
 *                copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetUDPMode(int handle, int port, UDPModeEntry *entries);

/**
 * Writes the operating mode of a port (command 65, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param mode   the mode (lowest 8 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetOPMode(int handle, int port, int mode);

/**
 * Writes the data packing of a port (command 66, login needed): bytes 0 to 2
 * and the 32-bit value of the entry; its byte 3 is not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; #DSC_EINVAL also for a null entry
 */
DARV_API int DARV_CALL dsc_SetDataPacking(int handle, int port, const DataPackingEntry *entry);

/**
 * Writes the inactivity time of a port (command 68, login needed), sent as a
 * 32-bit field whose upper 16 bits are zero.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param value  the time (lowest 16 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetInactivityTime(int handle, int port, int value);

/**
 * Writes the TCP alive time of a port (command 69, login needed), sent as a
 * 32-bit field whose upper 16 bits are zero.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param value  the time (lowest 16 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetTCPAlive(int handle, int port, int value);

/**
 * Writes the driver mode of a port (command 70, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param mode   pointer to the one mode byte
 * @return the results of every Set; #DSC_EINVAL also for a null pointer
 */
DARV_API int DARV_CALL dsc_SetDriverMode(int handle, int port, const uint8_t *mode);

/**
 * Writes the TCP server mode of a port (command 71, login needed): the two
 * 16-bit values and the byte value; the entry's last 3 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; #DSC_EINVAL also for a null entry
 */
DARV_API int DARV_CALL dsc_SetTCPSvrMode(int handle, int port, const TCPServerModeEntry *entry);

/**
 * Writes the TCP client mode of a port (command 72, login needed). The wire
 * order differs from the record's: the byte value first, then the four texts
 * (each cut to 39 characters without an error, in a zero-filled 40-byte
 * field), then the four 16-bit values. Each text is read no further than its
 * 40-byte field, terminated or not; the record's last 3 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS (0 is accepted here, unlike dsc_GetTCPClientMode)
 * @param record the settings
 * @return the results of every Set; #DSC_EINVAL also for a null record
 */
DARV_API int DARV_CALL dsc_SetTCPCliMode(int handle, int port, const TCPClientModeRecord *record);

/**
 * Writes the UDP mode of a port (command 73, login needed): the 48-byte block
 * unchanged and the 16-bit value; the entry's last 2 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to #DSC_MAX_PORTS, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; #DSC_EINVAL also for a null entry
 */
DARV_API int DARV_CALL dsc_SetUDPMode(int handle, int port, const UDPModeEntry *entry);

/** @} */

/* ==== end of section: opmode ==== */

/* ==== Digital I/O ==== (section: dio) */

/**
 * @name Digital I/O
 *
 * Devices have 4 or 8 digital I/O lines, numbered from 0. The mode and
 * state calls work on a range of lines, given as a first line and a line
 * count: lines first to first + count - 1. Entry k of the caller's array is
 * line first + k, so the array holds `count` entries. Both numbers travel in
 * the request (lowest 8 bits each) with a multi-line flag, 1 when count is
 * above 1. A first line or a count below 0 is refused with #DSC_EINVAL, as is a range
 * whose end (first + count) lies beyond the limit each call names.
 *
 * On the wire a device packs one bit per line into a byte, bit i for line i.
 *
 * Results of the Gets (queries, no login needed): #DSC_OK on success; #DSC_EINVAL null
 * pointer, bad or unused handle, range out of bounds (nothing sent); #DSC_ETIMEOUT no
 * reply in the attempts allowed; #DSC_ENET socket failure; #DSC_EABORT aborted by the
 * ProgressProc; #DSC_EFAIL a reply too short to hold what is read (nothing is
 * written). Outputs are written only on success.
 *
 * Results of the Sets (configuration commands): #DSC_OK on success; #DSC_EINVAL null pointer,
 * bad or unused handle, range out of bounds (nothing sent); #DSC_ENET the handle is
 * not logged in: these three calls do not test the login before the
 * exchange, which then fails at the socket with nothing sent (not #DSC_ENOLOGIN); #DSC_EFAIL
 * the device refused or answered out of form; #DSC_ETIMEOUT, #DSC_EABORT as above; #DSC_EINVAL, #DSC_EDEV254,
 * #DSC_EDEV252 the device's status 251, 254, 252 or 255.
 * @{
 */

/**
 * Gives the number of DIO lines of the device: 4 when the high byte of its
 * model code is 0x41 (model code & 0xFF00 == 0x4100), else 8. Sends nothing.
 * Also sets this handle's line limit for dsc_GetDIOMode and dsc_GetDIOState
 * (#DSC_DIO_LINES until this call; reset when the handle is attached). The limit belongs
 * to the handle, not to the library: a 4-line device does not limit the
 * queries to another device.
 * @param handle device handle, 0 to 511, attached
 * @param count  out: 4 or 8
 * @return #DSC_OK; #DSC_EINVAL bad or unused handle or null count
 */
DARV_API int DARV_CALL dsc_GetMaxDIO(int handle, int *count);

/**
 * Reads the mode of a range of DIO lines (query 98, no login).
 * @param handle device handle, 0 to 511, attached
 * @param first  first line, 0 or more
 * @param count  number of lines, 0 or more; first + count at most the
 *               handle's line limit (see dsc_GetMaxDIO)
 * @param values out: `count` entries; entry k is 0 when line first + k is
 *               clear, and its bit's own value (1 << (first + k), so 1, 2,
 *               4 ... 128) when set
 * @return the results of the Gets above
 */
DARV_API int DARV_CALL dsc_GetDIOMode(int handle, int first, int count, int *values);

/**
 * Reads the state of a range of DIO lines (query 99, no login).
 * @param handle device handle, 0 to 511, attached
 * @param first  first line, 0 or more
 * @param count  number of lines, 0 or more; first + count at most the
 *               handle's line limit (see dsc_GetMaxDIO)
 * @param values out: `count` entries; entry k is 0 when line first + k is
 *               clear, and its bit's own value (1 << (first + k), so 1, 2,
 *               4 ... 128) when set
 * @return the results of the Gets above
 */
DARV_API int DARV_CALL dsc_GetDIOState(int handle, int first, int count, int *values);

/**
 * Reads the 32-bit DIO port value (query 102, no login).
 * @param handle device handle, 0 to 511, attached
 * @param value  out: the value (little-endian on the wire, host order here);
 *               untouched on failure
 * @return the results of the Gets above
 */
DARV_API int DARV_CALL dsc_GetDIOPort(int handle, uint32_t *value);

/**
 * Writes the mode of a range of DIO lines (command 98). The line byte sent
 * starts from zero; each line of the range gets its bit set when its entry
 * is not 0. first + count may be at most 4 on every device, also on one with
 * 8 lines.
 * @param handle device handle, 0 to 511, attached
 * @param first  first line, 0 or more
 * @param count  number of lines, 0 or more; first + count at most 4
 * @param values `count` entries, entry k for line first + k: 0 clears the
 *               line, any other value sets it
 * @return the results of the Sets above
 */
DARV_API int DARV_CALL dsc_SetDIOMode(int handle, int first, int count, const int *values);

/**
 * Writes the state of a range of DIO lines (command 99). As with
 * dsc_SetDIOMode, the line byte sent starts from zero and first + count may
 * be at most 4 on every device.
 * @param handle device handle, 0 to 511, attached
 * @param first  first line, 0 or more
 * @param count  number of lines, 0 or more; first + count at most 4
 * @param values `count` entries, entry k for line first + k: 0 clears the
 *               line, any other value sets it
 * @return the results of the Sets above
 */
DARV_API int DARV_CALL dsc_SetDIOState(int handle, int first, int count, const int *values);

/**
 * Writes the 32-bit DIO port value (command 102).
 * @param handle device handle, 0 to 511, attached
 * @param value  the value, sent little-endian
 * @return the results of the Sets above
 */
DARV_API int DARV_CALL dsc_SetDIOPort(int handle, const uint32_t *value);

/** @} */

/* ==== end of section: dio ==== */

/* ==== Dial-up, modem, routing and command state ==== (section: dialup) */

/**
 * @name Dial-up, modem, routing and command state
 *
 * The command state and modem setting (device-wide), the PPP status and
 * statistics of the ports, the routing table, the PPP configuration of a
 * port and the PPP authentication table. The library gives the values no
 * meaning and does not range-check them; multi-byte values are
 * little-endian on the wire and reach the caller in host order.
 *
 * The Gets of the command state, modem setting, PPP status and statistics
 * and routing table are queries (UDP, no login needed). Every other call is
 * a configuration command over the login connection and needs dsc_Login
 * first, the two reading calls dsc_GetPPPConfig and dsc_GetPPPAuthTable
 * included.
 *
 * Port number: 1 to #DSC_MAX_PORTS one port, 0 all ports; only its lowest 8 bits travel.
 *
 * Secrets (the PPP configuration's and the authentication table's) travel
 * masked with the password of the handle's current login: MD5 over the
 * login password's characters and a 4-byte nonce gives 16 mask bytes; the
 * secret's 20-byte field (at most 19 characters, then zeros) is XORed with
 * them, its bytes 16 to 19 with mask bytes 0 to 3 again. With an empty login
 * password the mask is MD5 of the nonce alone. The library picks a fresh
 * random nonce for every request (one nonce and one mask for all secrets of
 * a frame); a reply is unmasked with the nonce the device sent in it. A
 * secret longer than 19 characters is sent cut to 19, without an error; an
 * unmasked secret always reaches the caller terminated, cut to 19
 * characters.
 *
 * Results of the queries: #DSC_OK on success; #DSC_EINVAL null pointer, bad or unused handle,
 * port number outside 0 to #DSC_MAX_PORTS (nothing sent); #DSC_ETIMEOUT no reply in the attempts
 * allowed; #DSC_ENET socket failure; #DSC_EABORT aborted by the ProgressProc; #DSC_EFAIL a reply too
 * short for the fixed bytes it must hold (nothing is written). The routing
 * table's count, when larger than the entries that arrived whole, is cut to
 * those entries (the count is returned); the PPP status and statistics
 * follow the port-table rule of the serial port settings (a reply short of
 * the entries it announces is refused).
 *
 * Results of the configuration calls: #DSC_OK on success; #DSC_EINVAL bad or unused handle;
 * #DSC_ENOLOGIN not logged in (tested before the other arguments); #DSC_EINVAL null pointer,
 * port number or number of entries outside 0 to 16 (#DSC_MAX_PORTS, #DSC_PPP_ENTRIES) (nothing sent); #DSC_EFAIL the
 * device refused, or answered out of form or too short (nothing is
 * written); #DSC_ETIMEOUT, #DSC_ENET, #DSC_EABORT as above; #DSC_EINVAL, #DSC_EDEV254, #DSC_EDEV252 the device's status
 * 251, 254, 252 or 255. Outputs are defined only on success, except as dsc_GetPPPAuthTable says.
 * @{
 */

/** Command state: two 32-bit values. 8 bytes. A failed read (a short reply
 * included) leaves it as it was. */
typedef struct CmdStateRecord {
  uint32_t value1; /**< first value */
  uint32_t value2; /**< second value */
} CmdStateRecord;

DARV_STATIC_ASSERT(sizeof(CmdStateRecord) == 8, "CmdStateRecord is 8 bytes");
DARV_STATIC_ASSERT(offsetof(CmdStateRecord, value1) == 0, "CmdStateRecord.value1");
DARV_STATIC_ASSERT(offsetof(CmdStateRecord, value2) == 4, "CmdStateRecord.value2");

/** PPP status of one port, as the device sent it. 12 bytes. A failed read
 * (a short reply included) writes no entry; a count that says more entries
 * than arrived gives those that arrived whole. */
typedef struct PPPStatusEntry {
  uint8_t data[12]; /**< copied unchanged */
} PPPStatusEntry;

DARV_STATIC_ASSERT(sizeof(PPPStatusEntry) == 12, "PPPStatusEntry is 12 bytes");
DARV_STATIC_ASSERT(offsetof(PPPStatusEntry, data) == 0, "PPPStatusEntry.data");

/** PPP statistics of one port, as the device sent them. 16 bytes. Failed
 * and short reads as PPPStatusEntry. */
typedef struct PPPStatisticEntry {
  uint8_t data[16]; /**< copied unchanged */
} PPPStatisticEntry;

DARV_STATIC_ASSERT(sizeof(PPPStatisticEntry) == 16, "PPPStatisticEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(PPPStatisticEntry, data) == 0, "PPPStatisticEntry.data");

/** One entry of the device's routing table, as the device sent it. 20 bytes.
 * A failed read (a short reply included) writes no entry and no count; a
 * count that says more entries than arrived gives those that arrived whole. */
typedef struct RoutingEntry {
  uint8_t data[20]; /**< copied unchanged */
} RoutingEntry;

DARV_STATIC_ASSERT(sizeof(RoutingEntry) == 20, "RoutingEntry is 20 bytes");
DARV_STATIC_ASSERT(offsetof(RoutingEntry, data) == 0, "RoutingEntry.data");

/** PPP configuration of one port. 168 bytes, sent and read in this order. A
 * failed read (a short reply included) leaves it, or with port 0 every
 * record, as it was. */
typedef struct PPPConfigRecord {
  uint8_t bytes[4];                    /**< four byte values */
  uint8_t field[DSC_PPP_SECRET_FIELD]; /**< a 20-byte field, copied whole */
  char secret[DSC_PPP_SECRET_FIELD];   /**< the secret: at most 19 characters, zero-terminated;
                          travels masked */
  uint32_t value[4];                   /**< four 32-bit values */
  uint8_t byteValue[2];                /**< two byte values */
  uint8_t reserved[2];                 /**< never sent; 0 after a read */
  uint8_t block1[52];                  /**< copied whole */
  uint8_t block2[52];                  /**< copied whole */
} PPPConfigRecord;

DARV_STATIC_ASSERT(sizeof(PPPConfigRecord) == 168, "PPPConfigRecord is 168 bytes");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, bytes) == 0, "PPPConfigRecord.bytes");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, field) == 4, "PPPConfigRecord.field");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, secret) == 24, "PPPConfigRecord.secret");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, value) == 44, "PPPConfigRecord.value");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, byteValue) == 60, "PPPConfigRecord.byteValue");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, reserved) == 62, "PPPConfigRecord.reserved");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, block1) == 64, "PPPConfigRecord.block1");
DARV_STATIC_ASSERT(offsetof(PPPConfigRecord, block2) == 116, "PPPConfigRecord.block2");

/** PPP authentication table: room for #DSC_PPP_ENTRIES entries. 640 bytes. A read zeroes
 * it before anything is sent, so a failed read leaves it all zero. */
typedef struct PPPAuthTable {
  uint8_t name[DSC_PPP_ENTRIES][DSC_PPP_SECRET_FIELD]; /**< entry i's name, 20 bytes copied whole */
  char secret[DSC_PPP_ENTRIES][DSC_PPP_SECRET_FIELD];  /**< entry i's secret: at most 19 characters,
                             zero-terminated; travels masked */
} PPPAuthTable;

DARV_STATIC_ASSERT(sizeof(PPPAuthTable) == 640, "PPPAuthTable is 640 bytes");
DARV_STATIC_ASSERT(offsetof(PPPAuthTable, name) == 0, "PPPAuthTable.name");
DARV_STATIC_ASSERT(offsetof(PPPAuthTable, secret) == 320, "PPPAuthTable.secret");

/**
 * Reads the command state (query 100, no login).
 * @param handle device handle, 0 to 511, attached
 * @param record out: the two values
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetCmdState(int handle, CmdStateRecord *record);

/**
 * Writes the command state (command 100): the record's 8 bytes.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param record the two values
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetCmdState(int handle, const CmdStateRecord *record);

/**
 * Reads the modem setting (query 101, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param setting out: one byte
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetModemSetting(int handle, uint8_t *setting);

/**
 * Writes the modem setting (command 101).
 * @param handle  device handle, 0 to 511, attached, logged in
 * @param setting its lowest 8 bits are sent
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetModemSetting(int handle, int setting);

/**
 * Reads the PPP status of one port or all ports (query 113, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or with port 0 as many as the device
 *                reports, at most #DSC_MAX_PORTS (give room for #DSC_MAX_PORTS); entries beyond
 *                those are untouched. A reply shorter than the entries it
 *                announces is refused (#DSC_EFAIL, nothing written), as every
 *                port-table reply (serial port settings)
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetPPPStatus(int handle, int port, PPPStatusEntry *entries);

/**
 * Reads the PPP statistics of one port or all ports (query 114, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to #DSC_MAX_PORTS one port, 0 all ports
 * @param entries out: 1 entry, or with port 0 as many as the device
 *                reports, at most #DSC_MAX_PORTS (give room for #DSC_MAX_PORTS); entries beyond
 *                those are untouched. A reply shorter than the entries it
 *                announces is refused (#DSC_EFAIL, nothing written), as every
 *                port-table reply (serial port settings)
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetPPPStatistic(int handle, int port, PPPStatisticEntry *entries);

/**
 * Reads the device's routing table (query 115, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param count   out: entries written, 0 to 32
 * @param entries out: room for #DSC_ROUTING_ENTRIES entries; those beyond count are untouched
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetRouting(int handle, int *count, RoutingEntry *entries);

/**
 * Writes the PPP configuration of a port (command 113): the record in its
 * own order with the secret masked and bytes 62 and 63 sent as 0. Port 0 is
 * sent as it is; what the device does with it is its own business.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param port   0 to #DSC_MAX_PORTS
 * @param record the configuration; a secret longer than 19 characters is
 *               sent cut to 19
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetPPPConfig(int handle, int port, const PPPConfigRecord *record);

/**
 * Reads the PPP configuration of a port, or of all ports (command 114, over
 * the login connection).
 *
 * Port 1 to #DSC_MAX_PORTS: one request; `record` is one record.
 *
 * Port 0: one request per port. The first asks for port 1, and its reply
 * gives the device's port count N (byte 6 of the reply, taken as 1 when 0
 * and at most #DSC_MAX_PORTS); then ports 2 to N follow, one request each. The reply for
 * port p fills record p - 1, so `record` must have room for N records (16
 * when the port count is not known). The records are written only when
 * every request succeeded; on a failure nothing is written.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param port   0 to #DSC_MAX_PORTS
 * @param record out: the configuration, its secret unmasked (at most 19
 *               characters, terminated), bytes 62 and 63 zero
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_GetPPPConfig(int handle, int port, PPPConfigRecord *record);

/**
 * Writes the PPP authentication table (command 115): the first `count`
 * entries' names and masked secrets; the places of the other entries are
 * sent as zeros.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param count  number of entries, 0 to #DSC_PPP_ENTRIES
 * @param table  the table; a secret longer than 19 characters is sent cut to
 *               19
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetPPPAuthTable(int handle, int count, const PPPAuthTable *table);

/**
 * Reads the PPP authentication table (command 116, over the login
 * connection). Once the arguments have passed their tests the table is
 * zeroed before anything is sent, so after a failed exchange it is all zero.
 * A reply announcing more than #DSC_PPP_ENTRIES entries gives #DSC_PPP_ENTRIES; entries whose secret did
 * not arrive whole are not taken.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param count  out: the entries read, 0 to #DSC_PPP_ENTRIES
 * @param table  out: the names and unmasked secrets (each at most 19
 *               characters, terminated) of the entries read; zeros beyond
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_GetPPPAuthTable(int handle, int *count, PPPAuthTable *table);

/** @} */

/* ==== end of section: dialup ==== */

/* ==== IP location listener ==== (section: iplocation) */

/** @name IP location listener
 * @{ */

/** A decoded IP location report. Fields are filled byte for byte from the
 * report's items; a field whose item is absent keeps what the caller left in
 * it (the record is not cleared), and so does a field whose item runs past
 * the end of the datagram. A poll that does not return #DSC_OK writes
 * nothing. */
typedef struct IPLocationReport {
  /** Item 1: its bytes, cut to 39, followed by a terminating zero; bytes
   * after that zero keep what was there. Deliberate: the terminator makes
   * the text safe to use as a C string whatever the datagram holds. */
  char item1Text[DSC_TEXT_FIELD];
  uint8_t item9[4]; /**< item 9, the width of a product code */
  uint8_t item2[2]; /**< item 2, the width of a model code */
  uint8_t item3[6]; /**< item 3, the width of an Ethernet address */
  uint8_t item4[4]; /**< item 4, the width of an IPv4 address */
  uint8_t item5[4]; /**< item 5 */
  uint8_t item6[2]; /**< item 6 */
} IPLocationReport;
DARV_STATIC_ASSERT(sizeof(IPLocationReport) == 62, "IPLocationReport is 62 bytes");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item1Text) == 0, "IPLocationReport.item1Text");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item9) == 40, "IPLocationReport.item9");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item2) == 44, "IPLocationReport.item2");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item3) == 46, "IPLocationReport.item3");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item4) == 52, "IPLocationReport.item4");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item5) == 56, "IPLocationReport.item5");
DARV_STATIC_ASSERT(offsetof(IPLocationReport, item6) == 60, "IPLocationReport.item6");

/** Opens a UDP listener for IP location reports. No handle, no traffic; the
 * socket is the caller's until dsc_IPLocationEnd.
 * @param listener out: the listening socket
 * @param address IPv4 address to bind, network byte order; 0 for every host
 * address
 * @param port UDP port, host byte order, 0 to 65535
 * @return #DSC_OK; #DSC_EINVAL for a null pointer or a port out of range;
 * #DSC_ENET when the socket cannot be made or bound (nothing is then left
 * open and nothing written through listener). */
DARV_API int DARV_CALL dsc_IPLocationStart(int *listener, unsigned address, int port);
/** Takes at most one datagram from the listener without waiting and
 * decodes it into report.
 * @param listener from dsc_IPLocationStart
 * @param report in/out: fields of the items present are written
 * @return #DSC_OK for a report; #DSC_EFAIL when nothing is waiting, or the
 * datagram is no report (shorter than 4 bytes, another magic, or longer than
 * 128 bytes: each is consumed); #DSC_EINVAL for listener -1 or a null report;
 * #DSC_ENET when the socket cannot be polled or read (closed or not a
 * socket).
 * @par Deliberate choices
 * The item 1 text is always terminated within its 40 bytes (see
 * IPLocationReport). A datagram longer than 128 bytes gives #DSC_EFAIL, not
 * #DSC_ENET: it is consumed like any other datagram that is no report, and
 * the listener stays usable, while #DSC_ENET would tell the caller its socket
 * had failed. */
DARV_API int DARV_CALL dsc_IPLocationPoll(int listener, IPLocationReport *report);
/** Closes the listener.
 * @param listener from dsc_IPLocationStart
 * @return #DSC_OK (#DSC_ENET only while the library is unusable). */
DARV_API int DARV_CALL dsc_IPLocationEnd(int listener);

/** @} */

/* ==== end of section: iplocation ==== */

#ifdef __cplusplus
}
#endif

#endif /* DARV_H */
