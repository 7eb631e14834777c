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

/* Settings-set selectors: which of the device's settings sets a network call
 * reads or writes. 0 to 64 and 255 (no meaning of the library's own); the
 * name-server command accepts 1 to 64 and 255. Sent as 16 bits,
 * little-endian. Addresses are IPv4 in network byte order (first octet at the
 * lowest address), copied unchanged both ways.
 *
 * Short replies: every query below refuses a reply that ends before the last
 * byte it reads (DSC_EFAIL) and then writes nothing to its outputs; after any
 * result other than DSC_OK the outputs must not be used. */

/** The IP location settings of one settings set. A failed read (a short
 * reply included) leaves it as it was. */
typedef struct IpLocationRecord {
  /** Zero-terminated text, at most 39 characters. Read: the device's text
   * cut to 39 characters, always terminated, zeros after it. */
  char text[40];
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
 * reaches the device unchanged. A failed read (a short reply included)
 * leaves it as it was. */
typedef struct SnmpRecord {
  uint8_t value;       /**< device-defined 8-bit value */
  uint8_t reserved[3]; /**< never read by dsc_GetSNMP, sent as zero by dsc_SetSNMP */
  /** Four texts of 40 bytes. Sent as blocks; read cut to 39 characters,
   * always terminated, zeros after the terminator. */
  char text1[40];
  char text2[40];
  char text3[40];
  char text4[40];
} SnmpRecord;
DARV_STATIC_ASSERT(sizeof(SnmpRecord) == 164, "SnmpRecord is 164 bytes");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, value) == 0, "SnmpRecord.value");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, reserved) == 1, "SnmpRecord.reserved");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text1) == 4, "SnmpRecord.text1");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text2) == 44, "SnmpRecord.text2");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text3) == 84, "SnmpRecord.text3");
DARV_STATIC_ASSERT(offsetof(SnmpRecord, text4) == 124, "SnmpRecord.text4");

/** Status of the device's Ethernet physical layer: the first 8 reply
 * payload bytes, copied unchanged. A failed read (a short reply included)
 * leaves it as it was. */
typedef struct PhyStatusRecord {
  uint8_t byte0;
  uint8_t byte1;
  uint16_t word2;
  uint8_t byte4;
  uint8_t byte5;
  uint8_t byte6;
  uint8_t byte7;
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
  uint8_t byte0;
  uint8_t byte1;
} PhyModeRecord;
DARV_STATIC_ASSERT(sizeof(PhyModeRecord) == 2, "PhyModeRecord is 2 bytes");
DARV_STATIC_ASSERT(offsetof(PhyModeRecord, byte0) == 0, "PhyModeRecord.byte0");
DARV_STATIC_ASSERT(offsetof(PhyModeRecord, byte1) == 1, "PhyModeRecord.byte1");

/** Reads the device's IP address of a settings set (query 33, no login).
 * @param handle device handle
 * @param index settings set, 0 to 64 or 255
 * @param address out: the address, network byte order
 * @return DSC_OK; DSC_EINVAL for a bad handle, null pointer or index (nothing
 * sent); DSC_EFAIL for a short reply; the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_GetIP(int handle, int index, uint32_t *address);
/** Reads the netmask of a settings set (query 34, no login); as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetNetmask(int handle, int index, uint32_t *address);
/** Reads the gateway address of a settings set (query 35, no login); as
 * dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetGateway(int handle, int index, uint32_t *address);
/** Reads the IP configuration value of a settings set (query 36, no login).
 * @param index settings set, 0 to 64 or 255
 * @param value out: the device's 8-bit value, zero-extended
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetIPConfig(int handle, int index, int *value);
/** Reads the IP location record of a settings set (query 37, no login).
 * @param index settings set, 0 to 64 or 255
 * @param record out: the text (cut to 39 characters and terminated) and the
 * two 16-bit values
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetIPLocation(int handle, int index, IpLocationRecord *record);
/** Reads the device's interface table (query 38, no login).
 * @param max entries the caller's array holds, 1 to 64 (sent big-endian)
 * @param count out: entries copied, at most max and never more than arrived
 * whole
 * @param entries out: max entries; on success all max are written, those
 * beyond count as zeros
 * @return as dsc_GetIP; DSC_EINVAL also for max outside 1 to 64. A reply
 * without its count is refused (DSC_EFAIL). */
DARV_API int DARV_CALL dsc_GetIfConfig(int handle, int max, int *count, IfConfigEntry *entries);
/** Reads the two name servers of a settings set (query 39, no login).
 * @param index settings set, 0 to 64 or 255 (0 is allowed here)
 * @param dns1 out: first server, network byte order
 * @param dns2 out: second server, network byte order
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetDNS(int handle, int index, uint32_t *dns1, uint32_t *dns2);
/** Reads the SNMP record (query 40, no login).
 * @param record out: the value and the four texts, each cut to 39
 * characters and terminated; reserved bytes not written
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetSNMP(int handle, SnmpRecord *record);
/** Reads the physical-layer status (query 42, no login).
 * @param selector not checked; only its lowest byte is sent
 * @param record out: the 8-byte status
 * @return as dsc_GetIP. */
DARV_API int DARV_CALL dsc_GetPHYStatus(int handle, int selector, PhyStatusRecord *record);

/** Sets the device's IP address of a settings set (command 33, login
 * needed). Payload: the address, then the index.
 * @param index settings set, 0 to 64 or 255
 * @param address network byte order; a last octet of 0 or 255 is refused
 * @return DSC_OK; DSC_EINVAL for a bad handle, index or address; DSC_ENOLOGIN
 * without a login (both before any traffic); the device's or the transport's
 * codes otherwise. */
DARV_API int DARV_CALL dsc_SetIP(int handle, int index, uint32_t address);
/** Sets the netmask of a settings set (command 34, login needed); as
 * dsc_SetIP without the octet test. */
DARV_API int DARV_CALL dsc_SetNetmask(int handle, int index, uint32_t address);
/** Sets the gateway of a settings set (command 35, login needed); as
 * dsc_SetIP without the octet test. */
DARV_API int DARV_CALL dsc_SetGateway(int handle, int index, uint32_t address);
/** Sets the IP configuration value of a settings set (command 36, login
 * needed). Payload: the index, then the lowest byte of value.
 * @return as dsc_SetNetmask. */
DARV_API int DARV_CALL dsc_SetIPConfig(int handle, int index, int value);
/** Sets the IP location record of a settings set (command 37, login
 * needed).
 * @param record its text must fit the field (at most 39 characters): a
 * longer one is refused with DSC_EINVAL before any traffic, never cut. A null
 * record gives DSC_EINVAL even without a login.
 * @return as dsc_SetNetmask. */
DARV_API int DARV_CALL dsc_SetIPLocation(int handle, int index, const IpLocationRecord *record);
/** Sets the two name servers of a settings set (command 39, login needed).
 * @param index settings set, 1 to 64 or 255 (0 is refused here)
 * @param dns1 first server, network byte order
 * @param dns2 second server, network byte order
 * @return as dsc_SetNetmask. */
DARV_API int DARV_CALL dsc_SetDNS(int handle, int index, uint32_t dns1, uint32_t dns2);
/** Sets the SNMP record (command 40, login needed). Texts go as 40-byte
 * blocks, the reserved bytes as zero.
 * @return as dsc_SetNetmask; DSC_EINVAL for a null record (after the login
 * test). */
DARV_API int DARV_CALL dsc_SetSNMP(int handle, const SnmpRecord *record);
/** Sets the physical-layer mode (command 42, login needed): the record's two
 * bytes.
 * @return as dsc_SetSNMP. */
DARV_API int DARV_CALL dsc_SetPhyMode(int handle, const PhyModeRecord *record);

/* ==== end of section: network ==== */

/* ==== Alerts, IP filter, mail and log clearing ==== (section: alerts) */

/* Short replies: every query and command 97 below refuses a reply that ends
 * before the last byte it reads (DSC_EFAIL) and then writes nothing to its
 * outputs; counted lists are cut to the entries that arrived whole. After any
 * result other than DSC_OK the outputs must not be used. */

/** The mail alert settings; the same layout in memory and on the wire. A
 * failed read (a short reply included) leaves it as it was. */
typedef struct MailAlertRecord {
  /** Text of up to 40 bytes. Sent up to its first zero (all 40 bytes when
   * it has none); read cut to 39 characters and always terminated. */
  char text[40];
  uint32_t value; /**< device-defined 32-bit value, copied unchanged */
  /** Five 64-byte texts. Sent as blocks; read cut to 63 characters, always
   * terminated, zeros after the terminator. */
  char texts[5][64];
} MailAlertRecord;
DARV_STATIC_ASSERT(sizeof(MailAlertRecord) == 364, "MailAlertRecord is 364 bytes");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, text) == 0, "MailAlertRecord.text");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, value) == 40, "MailAlertRecord.value");
DARV_STATIC_ASSERT(offsetof(MailAlertRecord, texts) == 44, "MailAlertRecord.texts");

/** The device-wide alert settings: three device-defined 16-bit values. A
 * failed read (a short reply included) leaves it as it was. */
typedef struct AlertRecord {
  uint16_t value[3];
} AlertRecord;
DARV_STATIC_ASSERT(sizeof(AlertRecord) == 6, "AlertRecord is 6 bytes");
DARV_STATIC_ASSERT(offsetof(AlertRecord, value) == 0, "AlertRecord.value");

/** The alert setting of one port: read whole, only bytes 0 to 2 written. A
 * failed read (a short reply included) writes no entry; a reply whose count
 * says more entries than arrived gives those that arrived whole. */
typedef struct PortAlertEntry {
  uint8_t bytes[4];
} PortAlertEntry;
DARV_STATIC_ASSERT(sizeof(PortAlertEntry) == 4, "PortAlertEntry is 4 bytes");
DARV_STATIC_ASSERT(offsetof(PortAlertEntry, bytes) == 0, "PortAlertEntry.bytes");

/** One entry of the device's IP filter table (16 entries), copied
 * unchanged both ways. A failed read (a short reply included) writes no
 * entry and no flag; a reply whose count says more entries than arrived
 * gives those that arrived whole. */
typedef struct IpFilterEntry {
  uint8_t bytes[12];
} IpFilterEntry;
DARV_STATIC_ASSERT(sizeof(IpFilterEntry) == 12, "IpFilterEntry is 12 bytes");
DARV_STATIC_ASSERT(offsetof(IpFilterEntry, bytes) == 0, "IpFilterEntry.bytes");

#define DSC_IPFILTER_ENTRIES 16
#define DSC_MAIL_ACCOUNT_FIELD 16 /* bytes of each dsc_RetriveMailAcount output */

/** Reads the mail alert record (query 41, no login).
 * @param record out: the 364-byte record, texts terminated in their fields
 * @return DSC_OK; DSC_EINVAL for a bad handle or null pointer (nothing sent);
 * DSC_EFAIL for a short reply; the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_GetMailAlert(int handle, MailAlertRecord *record);
/** Sets the mail alert record (command 41, login needed).
 * @return DSC_OK; DSC_EINVAL for a bad handle or, after the login test, a
 * null record; DSC_ENOLOGIN without a login (both before any traffic); the
 * device's or the transport's codes otherwise. */
DARV_API int DARV_CALL dsc_SetMailAlert(int handle, const MailAlertRecord *record);
/** Reads the alert record (query 82, no login); results as dsc_GetMailAlert. */
DARV_API int DARV_CALL dsc_GetAlert(int handle, AlertRecord *record);
/** Sets the alert record (command 82, login needed); results as
 * dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_SetAlert(int handle, const AlertRecord *record);
/** Reads per-port alert entries (query 83, no login).
 * @param port 0 for every port, 1 to 16 for one (sent as 32 bits,
 * little-endian)
 * @param entries out: 16 entries for port 0 (as many written as the device
 * reports, at most 16 and at most what arrived whole; the rest untouched),
 * one for a single port
 * @return as dsc_GetMailAlert; DSC_EINVAL also for port outside 0 to 16. */
DARV_API int DARV_CALL dsc_GetPortAlert(int handle, int port, PortAlertEntry *entries);
/** Sets the alert entry of a port, 0 for all (command 83, login needed); only
 * the entry's bytes 0 to 2 are sent.
 * @return as dsc_SetMailAlert; DSC_EINVAL also for port outside 0 to 16. */
DARV_API int DARV_CALL dsc_SetPortAlert(int handle, int port, const PortAlertEntry *entry);
/** Reads the IP filter table (query 81, no login).
 * @param which lowest byte sent; 0 asks for the whole table
 * @param flag out: the filter flag, zero-extended
 * @param entries out: for which 0, DSC_IPFILTER_ENTRIES entries (as many
 * written as the device reports and sent whole, at most 16; the rest
 * untouched); otherwise one entry
 * @return as dsc_GetMailAlert. */
DARV_API int DARV_CALL dsc_GetIPFilter(int handle, int which, int *flag, IpFilterEntry *entries);
/** Writes the IP filter table: 17 commands 81 on the login connection,
 * entries 0 to 15 with mode byte 1, then entry 0 again with the lowest byte
 * of flag as mode byte. Stops at the first failure, whose code it returns;
 * the entries sent before it stay on the device.
 * @param entries DSC_IPFILTER_ENTRIES entries; null gives DSC_EINVAL after
 * the login test, before any traffic
 * @return as dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_SetIPFilter(int handle, int flag, const IpFilterEntry *entries);
/** Clears the device's log (command 84, login needed).
 * @return as dsc_SetMailAlert. */
DARV_API int DARV_CALL dsc_ClearLog(int handle);
/** Sets the mail account (command 96, login needed). The password travels
 * masked with MD5 of the login password and a random nonce sent in front.
 * @param user cut to 15 characters without an error
 * @param password cut to 15 characters without an error
 * @return as dsc_SetMailAlert (null pointers after the login test); DSC_ENET
 * when the platform gives no random nonce. */
DARV_API int DARV_CALL dsc_SetMailAcount(int handle, const char *user, const char *password);
/** Reads the mail account (command 97, login needed); the device masks the
 * password with the login password and a nonce of its choice.
 * @param user out: DSC_MAIL_ACCOUNT_FIELD bytes, at most 15 characters,
 * always terminated, zeros after
 * @param password out: DSC_MAIL_ACCOUNT_FIELD bytes, as user
 * @return as dsc_SetMailAlert (null pointers after the login test); DSC_EFAIL
 * for a short reply, with nothing written. */
DARV_API int DARV_CALL dsc_RetriveMailAcount(int handle, char *user, char *password);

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

/** A decoded IP location report. Fields are filled byte for byte from the
 * report's items; a field whose item is absent keeps what the caller left in
 * it (the record is not cleared), and so does a field whose item runs past
 * the end of the datagram. A poll that does not return DSC_OK writes
 * nothing. */
typedef struct IPLocationReport {
  /** Item 1: its bytes, cut to 39, followed by a terminating zero; bytes
   * after that zero keep what was there. */
  char item1Text[40];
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
 * @return DSC_OK; DSC_EINVAL for a null pointer or a port out of range;
 * DSC_ENET when the socket cannot be made or bound (nothing is then left
 * open and nothing written through listener). */
DARV_API int DARV_CALL dsc_IPLocationStart(int *listener, unsigned address, int port);
/** Takes at most one datagram from the listener without waiting and
 * decodes it into report.
 * @param listener from dsc_IPLocationStart
 * @param report in/out: fields of the items present are written
 * @return DSC_OK for a report; DSC_EFAIL when nothing is waiting, or the
 * datagram is no report (shorter than 4 bytes, another magic, or longer than
 * 128 bytes: each is consumed); DSC_EINVAL for listener -1 or a null report;
 * DSC_ENET when the socket cannot be polled or read (closed or not a
 * socket). */
DARV_API int DARV_CALL dsc_IPLocationPoll(int listener, IPLocationReport *report);
/** Closes the listener. @return DSC_OK. */
DARV_API int DARV_CALL dsc_IPLocationEnd(int listener);

/* ==== end of section: iplocation ==== */

#ifdef __cplusplus
}
#endif

#endif /* DARV_H */
