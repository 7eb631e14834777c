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
 * Port number: 1 to 16 selects one port, 0 means all ports; only its lowest
 * 8 bits travel. A Get for port 0 fills as many entries as the device
 * reports, at most 16, so the caller provides room for 16; entries beyond
 * those reported are left untouched, and the call does not say how many it
 * wrote. A Get for one port fills exactly one entry. A Set sends the port
 * number, 0 included, unchanged.
 *
 * Results of every Get: 1 success; -5 null output, bad or unused handle,
 * port number outside 0 to 16 (nothing sent); -2 no reply in the attempts
 * allowed; -3 socket failure; -4 aborted by the ProgressProc; -1 a reply
 * that ends before its one entry (one port) or before byte 24, where the
 * entries begin (port 0): such a reply is refused whole and nothing is
 * written. The device's count (reply byte 21) is cut to 16 and to the
 * entries that arrived whole.
 *
 * Results of every Set: 1 success; -5 bad or unused handle; -12 not logged
 * in (tested before the other arguments); -5 port number outside 0 to 16 or
 * null pointer (nothing sent); -1 the device refused or answered out of
 * form; -2, -3, -4 as above; -5, -7, -9 the device's status 251, 254, 252
 * or 255.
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
  char name[16]; /**< at most 15 characters, zero-terminated, zero-filled */
} SerialPortNameEntry;

DARV_STATIC_ASSERT(sizeof(SerialPortNameEntry) == 16, "SerialPortNameEntry is 16 bytes");
DARV_STATIC_ASSERT(offsetof(SerialPortNameEntry, name) == 0, "SerialPortNameEntry.name");

/**
 * Reads the serial I/O control of one port or all ports (query 49, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to 16 one port, 0 all ports
 * @param option  query option byte; its lowest 8 bits are sent unchanged
 * @param entries out: 1 entry, or room for 16 with port 0; bytes 6 and 7 of
 *                each entry written are 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialIOCtl(int handle, int port, int option, SerialIOCtlEntry *entries);

/**
 * Reads the FIFO setting of one port or all ports (query 50, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param option query option byte; its lowest 8 bits are sent unchanged
 * @param values out: one byte per port; 1 byte, or room for 16 with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialFIFO(int handle, int port, int option, uint8_t *values);

/**
 * Reads the interface setting of one port or all ports (query 52, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param option query option byte; its lowest 8 bits are sent unchanged
 * @param values out: one byte per port; 1 byte, or room for 16 with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialInterface(int handle, int port, int option, uint8_t *values);

/**
 * Reads the line status of one port or all ports (query 53, no login). A
 * status item: it has no Set.
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param values out: one byte per port; 1 byte, or room for 16 with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialLineStatus(int handle, int port, uint8_t *values);

/**
 * Reads the data counters of one port or all ports (query 54, no login). A
 * status item: it has no Set.
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to 16 one port, 0 all ports
 * @param entries out: 1 entry, or room for 16 with port 0
 * @return the results of every Get above
 */
DARV_API int DARV_CALL dsc_GetSerialDataCount(int handle, int port, SerialDataCountEntry *entries);

/**
 * Reads the name of one port or all ports (query 55, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param names  out: 1 entry, or room for 16 with port 0. Each entry written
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
 * @param port     0 to 16, sent unchanged
 * @param setting1 first setting byte (lowest 8 bits sent)
 * @param setting2 second setting byte (lowest 8 bits sent)
 * @param setting3 third setting byte (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialIOCtl(int handle, int port, int setting1, int setting2, int setting3);

/**
 * Writes the FIFO setting of a port (command 50, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param value  the setting (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialFIFO(int handle, int port, int value);

/**
 * Writes the interface setting of a port (command 52, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param value  the setting (lowest 8 bits sent)
 * @return the results of every Set above
 */
DARV_API int DARV_CALL dsc_SetSerialInterface(int handle, int port, int value);

/**
 * Writes the name of a port (command 55, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param name   zero-terminated text; a longer one is cut to its first 15
 *               characters without an error (a 16-byte field, always
 *               terminated on the wire)
 * @return the results of every Set above; -5 also for a null name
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
 * filling of caller buffers for port 0 (room for 16 entries), byte order and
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
  char text1[40];    /**< at most 39 characters, zero-terminated */
  char text2[40];    /**< at most 39 characters, zero-terminated */
  char text3[40];    /**< at most 39 characters, zero-terminated */
  char text4[40];    /**< at most 39 characters, zero-terminated */
  uint16_t value1;   /**< 16-bit value 1 */
  uint16_t value2;   /**< 16-bit value 2 */
  uint16_t value3;   /**< 16-bit value 3 */
  uint16_t value4;   /**< 16-bit value 4 */
  uint8_t byte;      /**< byte value */
  uint8_t filled[3]; /**< filled by a query; never sent */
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
 * @param port   1 to 16 one port, 0 all ports
 * @param values out: per port the device's mode byte sign-extended (0xFF is
 *               -1); 1 value, or room for 16 with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetOpMode(int handle, int port, int32_t *values);

/**
 * Reads the data packing of one port or all ports (query 66, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to 16 one port, 0 all ports
 * @param entries out: 1 entry, or room for 16 with port 0; copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetDataPacking(int handle, int port, DataPackingEntry *entries);

/**
 * Reads the inactivity time of one port or all ports (query 68, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param values out: per port the low 16 bits of the device's 32-bit value;
 *               1 value, or room for 16 with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetInactivityTime(int handle, int port, uint16_t *values);

/**
 * Reads the TCP alive time of one port or all ports (query 69, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param values out: per port the low 16 bits of the device's 32-bit value;
 *               1 value, or room for 16 with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetTCPAliveTime(int handle, int port, uint16_t *values);

/**
 * Reads the driver mode of one port or all ports (query 70, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16 one port, 0 all ports
 * @param values out: one byte per port; 1 byte, or room for 16 with port 0
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetDriverMode(int handle, int port, uint8_t *values);

/**
 * Reads the TCP server mode of one port or all ports (query 71, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to 16 one port, 0 all ports
 * @param entries out: 1 entry, or room for 16 with port 0; copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetTCPServerMode(int handle, int port, TCPServerModeEntry *entries);

/**
 * Reads the TCP client mode of one port (query 72, no login).
 * @param handle device handle, 0 to 511, attached
 * @param port   1 to 16; 0 is refused with -5 (one record only)
 * @param record out: the device's record; each text is cut to 39
 *               characters, zero-terminated and zero-filled, even when the
 *               device sent a field without a terminator
 * @return the results of every Get; -1 for a reply without the whole record
 */
DARV_API int DARV_CALL dsc_GetTCPClientMode(int handle, int port, TCPClientModeRecord *record);

/**
 * Reads the UDP mode of one port or all ports (query 73, no login).
 * @param handle  device handle, 0 to 511, attached
 * @param port    1 to 16 one port, 0 all ports
 * @param entries out: 1 entry, or room for 16 (832 bytes) with port 0;
 *                copied whole
 * @return the results of every Get
 */
DARV_API int DARV_CALL dsc_GetUDPMode(int handle, int port, UDPModeEntry *entries);

/**
 * Writes the operating mode of a port (command 65, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param mode   the mode (lowest 8 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetOPMode(int handle, int port, int mode);

/**
 * Writes the data packing of a port (command 66, login needed): bytes 0 to 2
 * and the 32-bit value of the entry; its byte 3 is not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; -5 also for a null entry
 */
DARV_API int DARV_CALL dsc_SetDataPacking(int handle, int port, const DataPackingEntry *entry);

/**
 * Writes the inactivity time of a port (command 68, login needed), sent as a
 * 32-bit field whose upper 16 bits are zero.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param value  the time (lowest 16 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetInactivityTime(int handle, int port, int value);

/**
 * Writes the TCP alive time of a port (command 69, login needed), sent as a
 * 32-bit field whose upper 16 bits are zero.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param value  the time (lowest 16 bits sent)
 * @return the results of every Set
 */
DARV_API int DARV_CALL dsc_SetTCPAlive(int handle, int port, int value);

/**
 * Writes the driver mode of a port (command 70, login needed).
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param mode   pointer to the one mode byte
 * @return the results of every Set; -5 also for a null pointer
 */
DARV_API int DARV_CALL dsc_SetDriverMode(int handle, int port, const uint8_t *mode);

/**
 * Writes the TCP server mode of a port (command 71, login needed): the two
 * 16-bit values and the byte value; the entry's last 3 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; -5 also for a null entry
 */
DARV_API int DARV_CALL dsc_SetTCPSvrMode(int handle, int port, const TCPServerModeEntry *entry);

/**
 * Writes the TCP client mode of a port (command 72, login needed). The wire
 * order differs from the record's: the byte value first, then the four texts
 * (each cut to 39 characters without an error, in a zero-filled 40-byte
 * field), then the four 16-bit values. Each text is read no further than its
 * 40-byte field, terminated or not; the record's last 3 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16 (0 is accepted here, unlike dsc_GetTCPClientMode)
 * @param record the settings
 * @return the results of every Set; -5 also for a null record
 */
DARV_API int DARV_CALL dsc_SetTCPCliMode(int handle, int port, const TCPClientModeRecord *record);

/**
 * Writes the UDP mode of a port (command 73, login needed): the 48-byte block
 * unchanged and the 16-bit value; the entry's last 2 bytes are not sent.
 * @param handle device handle, 0 to 511, attached and logged in
 * @param port   0 to 16, sent unchanged
 * @param entry  the settings
 * @return the results of every Set; -5 also for a null entry
 */
DARV_API int DARV_CALL dsc_SetUDPMode(int handle, int port, const UDPModeEntry *entry);

/** @} */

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
