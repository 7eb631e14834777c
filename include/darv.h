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

/**
 * @name Digital I/O
 *
 * Devices have 4 or 8 digital I/O lines, numbered from 0. The mode and
 * state calls work on a range of lines, given as a first line and a line
 * count: lines first to first + count - 1. Entry k of the caller's array is
 * line first + k, so the array holds `count` entries. Both numbers travel in
 * the request (lowest 8 bits each) with a multi-line flag, 1 when count is
 * above 1. A first line or a count below 0 is refused with -5, as is a range
 * whose end (first + count) lies beyond the limit each call names.
 *
 * On the wire a device packs one bit per line into a byte, bit i for line i.
 *
 * Results of the Gets (queries, no login needed): 1 success; -5 null
 * pointer, bad or unused handle, range out of bounds (nothing sent); -2 no
 * reply in the attempts allowed; -3 socket failure; -4 aborted by the
 * ProgressProc; -1 a reply too short to hold what is read (nothing is
 * written). Outputs are written only on success.
 *
 * Results of the Sets (configuration commands): 1 success; -5 null pointer,
 * bad or unused handle, range out of bounds (nothing sent); -3 the handle is
 * not logged in: these three calls do not test the login before the
 * exchange, which then fails at the socket with nothing sent (not -12); -1
 * the device refused or answered out of form; -2, -4 as above; -5, -7, -9
 * the device's status 251, 254, 252 or 255.
 * @{
 */

/**
 * Gives the number of DIO lines of the device: 4 when the high byte of its
 * model code is 0x41 (model code & 0xFF00 == 0x4100), else 8. Sends nothing.
 * Also sets this handle's line limit for dsc_GetDIOMode and dsc_GetDIOState
 * (8 until this call; reset when the handle is attached). The limit belongs
 * to the handle, not to the library: a 4-line device does not limit the
 * queries to another device.
 * @param handle device handle, 0 to 511, attached
 * @param count  out: 4 or 8
 * @return 1; -5 bad or unused handle or null count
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
 * Reads the state of a range of DIO lines (query 99, no login). Arguments,
 * values and results as dsc_GetDIOMode.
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
 * Writes the state of a range of DIO lines (command 99). Arguments and
 * results as dsc_SetDIOMode.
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
 * Port number: 1 to 16 one port, 0 all ports; only its lowest 8 bits travel.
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
 * Results of the queries: 1 success; -5 null pointer, bad or unused handle,
 * port number outside 0 to 16 (nothing sent); -2 no reply in the attempts
 * allowed; -3 socket failure; -4 aborted by the ProgressProc; -1 a reply too
 * short for the fixed bytes it must hold (nothing is written). A count
 * larger than the entries that arrived whole is cut to those entries.
 *
 * Results of the configuration calls: 1 success; -5 bad or unused handle;
 * -12 not logged in (tested before the other arguments); -5 null pointer,
 * port number or number of entries outside 0 to 16 (nothing sent); -1 the
 * device refused, or answered out of form or too short (nothing is
 * written); -2, -3, -4 as above; -5, -7, -9 the device's status 251, 254,
 * 252 or 255. Outputs are defined only on success, except as
 * dsc_GetPPPAuthTable says.
 * @{
 */

/** Command state: two 32-bit values. 8 bytes. */
typedef struct CmdStateRecord {
  uint32_t value1; /**< first value */
  uint32_t value2; /**< second value */
} CmdStateRecord;

DARV_STATIC_ASSERT(sizeof(CmdStateRecord) == 8, "CmdStateRecord is 8 bytes");
DARV_STATIC_ASSERT(offsetof(CmdStateRecord, value1) == 0, "CmdStateRecord.value1");
DARV_STATIC_ASSERT(offsetof(CmdStateRecord, value2) == 4, "CmdStateRecord.value2");

/** PPP status of one port, as the device sent it. 12 bytes. */
typedef struct PPPStatusEntry {
  uint8_t data[12]; /**< copied unchanged */
} PPPStatusEntry;

DARV_STATIC_ASSERT(sizeof(PPPStatusEntry) == 12, "PPPStatusEntry is 12 bytes");
DARV_STATIC_ASSERT(offsetof(PPPStatusEntry, data) == 0, "PPPStatusEntry.data");

/** PPP statistics of one port, as the device sent them. 16 bytes. */
typedef struct PPPStatisticEntry {
  uint8_t data[16]; /**< copied unchanged */
} PPPStatisticEntry;

DARV_STATIC_ASSERT(sizeof(PPPStatisticEntry) == 16, "PPPStatisticEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(PPPStatisticEntry, data) == 0, "PPPStatisticEntry.data");

/** One entry of the device's routing table, as the device sent it. 20 bytes. */
typedef struct RoutingEntry {
  uint8_t data[20]; /**< copied unchanged */
} RoutingEntry;

DARV_STATIC_ASSERT(sizeof(RoutingEntry) == 20, "RoutingEntry is 20 bytes");
DARV_STATIC_ASSERT(offsetof(RoutingEntry, data) == 0, "RoutingEntry.data");

/** PPP configuration of one port. 168 bytes, sent and read in this order. */
typedef struct PPPConfigRecord {
  uint8_t bytes[4];     /**< four byte values */
  uint8_t field[20];    /**< a 20-byte field, copied whole */
  char secret[20];      /**< the secret: at most 19 characters, zero-terminated;
                             travels masked */
  uint32_t value[4];    /**< four 32-bit values */
  uint8_t byteValue[2]; /**< two byte values */
  uint8_t reserved[2];  /**< never sent; 0 after a read */
  uint8_t block1[52];   /**< copied whole */
  uint8_t block2[52];   /**< copied whole */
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

/** PPP authentication table: room for 16 entries. 640 bytes. */
typedef struct PPPAuthTable {
  uint8_t name[16][20]; /**< entry i's name, 20 bytes copied whole */
  char secret[16][20];  /**< entry i's secret: at most 19 characters,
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
 * @param port    1 to 16 one port, 0 all ports
 * @param entries out: 1 entry, or with port 0 as many as the device
 *                reports, at most 16 (give room for 16); entries beyond
 *                those are untouched
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetPPPStatus(int handle, int port, PPPStatusEntry *entries);

/**
 * Reads the PPP statistics of one port or all ports (query 114, no login).
 * Arguments and results as dsc_GetPPPStatus.
 */
DARV_API int DARV_CALL dsc_GetPPPStatistic(int handle, int port, PPPStatisticEntry *entries);

/**
 * Reads the device's routing table (query 115, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param count   out: entries written, 0 to 32
 * @param entries out: room for 32 entries; those beyond count are untouched
 * @return the results of the queries above
 */
DARV_API int DARV_CALL dsc_GetRouting(int handle, int *count, RoutingEntry *entries);

/**
 * Writes the PPP configuration of a port (command 113): the record in its
 * own order with the secret masked and bytes 62 and 63 sent as 0. Port 0 is
 * sent as it is; what the device does with it is its own business.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param port   0 to 16
 * @param record the configuration; a secret longer than 19 characters is
 *               sent cut to 19
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetPPPConfig(int handle, int port, const PPPConfigRecord *record);

/**
 * Reads the PPP configuration of a port, or of all ports (command 114, over
 * the login connection).
 *
 * Port 1 to 16: one request; `record` is one record.
 *
 * Port 0: one request per port. The first asks for port 1, and its reply
 * gives the device's port count N (byte 6 of the reply, taken as 1 when 0
 * and at most 16); then ports 2 to N follow, one request each. The reply for
 * port p fills record p - 1, so `record` must have room for N records (16
 * when the port count is not known). The records are written only when
 * every request succeeded; on a failure nothing is written.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param port   0 to 16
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
 * @param count  number of entries, 0 to 16
 * @param table  the table; a secret longer than 19 characters is sent cut to
 *               19
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_SetPPPAuthTable(int handle, int count, const PPPAuthTable *table);

/**
 * Reads the PPP authentication table (command 116, over the login
 * connection). Once the arguments have passed their tests the table is
 * zeroed before anything is sent, so after a failed exchange it is all zero.
 * A reply announcing more than 16 entries gives 16; entries whose secret did
 * not arrive whole are not taken.
 * @param handle device handle, 0 to 511, attached, logged in
 * @param count  out: the entries read, 0 to 16
 * @param table  out: the names and unmasked secrets (each at most 19
 *               characters, terminated) of the entries read; zeros beyond
 * @return the results of the configuration calls above
 */
DARV_API int DARV_CALL dsc_GetPPPAuthTable(int handle, int *count, PPPAuthTable *table);

/** @} */

/* ==== end of section: dialup ==== */

/* ==== IP location listener ==== (section: iplocation) */
/* ==== end of section: iplocation ==== */

#ifdef __cplusplus
}
#endif

#endif /* DARV_H */
