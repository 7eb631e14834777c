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
