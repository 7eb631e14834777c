/* darv_model.h: the settings model of darv as a plain C interface.
 *
 * One description of every setting the darv library can read or write: its
 * key, area, whether it belongs to a serial port, its fields (names, types,
 * units, enumeration names, bounds), its read and write through the dsc_
 * exports, and its text and JSON forms. Values travel as UTF-8 JSON text, so
 * that any language can use the model (Python through ctypes: load
 * libdarv_model.so or DARVMODEL.dll with ctypes.CDLL; every function uses
 * the C calling convention of the platform, cdecl on 32-bit Windows).
 *
 * Handles are the darv library's device handles (dsc_Attach()); the model
 * reads with queries and writes with configuration commands, so a write
 * needs a handle logged in with dsc_Login(). The model keeps no state
 * between calls: calls on different handles may run on different threads at
 * once, calls on one handle must not overlap (as with the library itself).
 *
 * JSON forms
 * - A key of one field is its bare value ("192.0.2.10", 4001, "on"); a record
 *   is an object with one member per field, in the description's order.
 * - Device texts: a text that is valid UTF-8 is a JSON string; any other
 *   bytes are kept losslessly as {"hex": "c3e9..."} (two lower-case hex
 *   digits per byte, the bytes as the device holds them). Both forms are
 *   accepted wherever a text is written.
 * - Bytes fields are hex strings, two digits per byte.
 * - Enumerations and flags are written as names ("mode": "restart"), a number
 *   outside the named values as the number itself; names and numbers are
 *   accepted back.
 *
 * Text forms (command lines, terminals): a record is "field=value,field=value"
 * (a partial record names only the fields to change); a text escapes
 * backslash as \\ and every control character (C0, DEL, C1), the Unicode line
 * separators and bidirectional controls (U+2028 to U+202E, U+2066 to
 * U+2069), every byte that is not valid UTF-8 and a comma inside a record as
 * \xNN, so printing a value
 * never moves a terminal's cursor; the same escapes are read back.
 *
 * Buffers: every function that returns text writes a zero-terminated UTF-8
 * string into `out` (`size` bytes) and stores the length it needs, the
 * terminator included, through `needed` (which may be NULL). When `size` is
 * too small the call returns DARV_MODEL_ESPACE, writes an empty string (when
 * `size` > 0) and nothing else happens: for darv_model_set() the device is
 * not written, so call again with a larger buffer. 64 KiB holds every result.
 *
 * Results: 1 (DSC_OK) is success; the darv library's own result codes
 * (DARV_RESULT_CODES in darv.h) come back unchanged from the dsc_ call that
 * failed; the model's own codes are below. On a failure other than
 * DARV_MODEL_ESPACE, `out` holds an error object
 *   {"code": -101, "name": "DARV_MODEL_EVALUE", "message": "...", "field": "port"}
 * ("field" only when one field is at fault; "key" when a key is).
 */
#ifndef DARV_MODEL_H
#define DARV_MODEL_H

#include <stddef.h>

#include "darv.h"

#if defined(_WIN32) && defined(DARV_MODEL_BUILDING_DLL)
#define DARV_MODEL_API __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#define DARV_MODEL_API __attribute__((visibility("default")))
#else
#define DARV_MODEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @name The model's own result codes
 * Below every code of the darv library, so the two never meet.
 * @{ */
#define DARV_MODEL_RESULT_CODES(X)                                                        \
  X(-100, DARV_MODEL_EKEY, "no such key")                                                 \
  X(-101, DARV_MODEL_EVALUE, "the value does not parse or is out of its field's bounds")  \
  X(-102, DARV_MODEL_EFIELD, "the record has no field of that name")                      \
  X(-103, DARV_MODEL_EACCESS, "the key cannot be read, or cannot be written")             \
  X(-104, DARV_MODEL_EPORT, "port or settings set out of range, or not taken by the key") \
  X(-105, DARV_MODEL_ESPACE, "the output buffer is too small")                            \
  X(-106, DARV_MODEL_EARG, "a null pointer")                                              \
  X(-107, DARV_MODEL_EDOCUMENT, "the settings document is malformed")                     \
  X(-108, DARV_MODEL_ESECRET, "a secret is changed only by its own operation")            \
  X(-109, DARV_MODEL_EFLEET, "one device address written to several devices")             \
  X(-110, DARV_MODEL_EFILE, "the file is no upload the device should be sent")
/** No such key. */
#define DARV_MODEL_EKEY (-100)
/** A value (JSON or text) that does not parse, has the wrong type, or lies
 * outside its field's bounds; the error object names the field. */
#define DARV_MODEL_EVALUE (-101)
/** A partial record names a field the record does not have. */
#define DARV_MODEL_EFIELD (-102)
/** Reading a key that can only be written, or writing a read-only key. */
#define DARV_MODEL_EACCESS (-103)
/** A port outside 0 to 16, a port given to a device key, or a settings set
 * (selector) outside 0 to 64 and 255 or given to a key that takes none. */
#define DARV_MODEL_EPORT (-104)
/** `out` is too small; `*needed` says how many bytes would do. */
#define DARV_MODEL_ESPACE (-105)
/** A required pointer argument is null. */
#define DARV_MODEL_EARG (-106)
/** A settings document, request or plan that is not JSON, not of the
 * documented shape, larger than DARV_MODEL_JSON_BYTES or nested deeper than
 * DARV_MODEL_JSON_DEPTH. */
#define DARV_MODEL_EDOCUMENT (-107)
/** A secret field (a password, the private key, the mail account's
 * password, a PPP secret) given to a plain write or a request, or an empty
 * new secret without DARV_MODEL_ALLOW_EMPTY: secrets are changed only by
 * darv_model_set_secret(). */
#define DARV_MODEL_ESECRET (-108)
/** A device's own address ("ip") in a request for more than one device. */
#define DARV_MODEL_EFLEET (-109)
/** darv_model_check_upgrade(): not a regular file, unreadable, empty, or
 * not of the form its kind needs. */
#define DARV_MODEL_EFILE (-110)
/** @} */

/** @name Bounds of JSON text read by the model
 * Documents, requests, plans and values beyond them are refused
 * (DARV_MODEL_EDOCUMENT, or DARV_MODEL_EVALUE for a value) before they are
 * parsed.
 * @{ */
#define DARV_MODEL_JSON_DEPTH 64
#define DARV_MODEL_JSON_BYTES (64 * 1024 * 1024)
/** @} */

/** A search ends when it has found this many devices; a front end that
 * gets as many says that others may have been missed. */
#define DARV_MODEL_SEARCH_LIMIT 512

/** Port argument of reads: 0 for a device key; for a port key 1 to 16 one
 * port, 0 every port the device reports: [{"port": 1, "value": ...}, ...],
 * the one form of a port key's values in every front end. */
#define DARV_MODEL_ALL_PORTS 0
/** Port argument of writes to every port (each port read, modified and
 * written in turn). A write of a port key names its port (1 to 16) or this;
 * port 0 is refused (DARV_MODEL_EPORT), so that no front end writes every
 * port by leaving the port out. Reads take it as 0. */
#define DARV_MODEL_EVERY_PORT (-2)
/** Selector argument: the key's own settings set (0; 1 for "dns"). Keys
 * whose description has "selector": true take 0 to 64 or 255 instead. */
#define DARV_MODEL_DEFAULT_SELECTOR (-1)

/** Version of the model's interface, "MAJOR.MINOR"; the minor number grows
 * with compatible additions. "2.0": writes of port keys need a port or
 * DARV_MODEL_EVERY_PORT; secrets are never read or written with other
 * values; the operations (check, plan, apply) and their report. */
DARV_MODEL_API const char *darv_model_version(void);

/** Describes the keys as JSON: with `key` NULL or empty, an array of every
 * key; else that key's object:
 * {"key": "port.tcp-server", "area": "mode", "per_port": true,
 *  "selector": false, "read": true, "write": true, "exported": true,
 *  "scalar": false, "help": "...",
 *  "secret": false, "left_out": null,
 *  "fields": [{"name": "port", "type": "port-number", "signed": false,
 *              "bits": 16, "min": 0, "max": 65535, "unit": null,
 *              "read_only": false, "secret": false, ...}]}
 * "secret": true on a key (and on its secret fields) marks a secret: never
 * shown, exported or sent to a page; a read leaves its secret fields out;
 * changed only by darv_model_set_secret(). "left_out": why an export leaves a
 * writable key out (null when it is exported). An address field with
 * "host": true is a device's own host address (see darv_model_check()).
 * Field types: "address", "netmask", "port-number", "duration" (with "unit"),
 * "enum" (with "names": [{"value": 0, "name": "..."}]), "flags" (with
 * "bits": [{"bit": 0, "name": "..."}]), "text" (with "width" in bytes and
 * "form": "terminated" or "block"), "bytes" (with "width"), "integer",
 * "bool", "datetime", "list" (with "count" and "item", a field).
 * @return DSC_OK, DARV_MODEL_EKEY, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_describe(const char *key, char *out, size_t size, size_t *needed);

/** Reads one key of a device as JSON.
 * @param handle darv device handle (attached; logged in for keys whose
 *        description says "login_to_read")
 * @param key key name, "serial.fifo"
 * @param port see DARV_MODEL_ALL_PORTS
 * @param selector see DARV_MODEL_DEFAULT_SELECTOR
 * @return DSC_OK; the library's code of the failed dsc_ call; DARV_MODEL_EKEY,
 *         DARV_MODEL_EACCESS, DARV_MODEL_EPORT, DARV_MODEL_ESPACE,
 *         DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_get(int handle, const char *key, int port, int selector, char *out, size_t size,
                                  size_t *needed);

/** Writes one key from a JSON value. A record may be given in part: the
 * model reads the device's record, replaces the fields given, checks the
 * whole and writes it (a field not given keeps the device's value; an
 * unknown field is DARV_MODEL_EFIELD). Everything is checked before anything
 * is sent. On success `out` holds the value written, whole (secret fields
 * left out). A port key needs `port` 1 to 16 or DARV_MODEL_EVERY_PORT.
 * @return as darv_model_get(), and DARV_MODEL_EVALUE, DARV_MODEL_EFIELD,
 *         DARV_MODEL_ESECRET. */
DARV_MODEL_API int darv_model_set(int handle, const char *key, int port, int selector, const char *json, char *out,
                                  size_t size, size_t *needed);

/** As darv_model_set(), with the value in its text form ("4001",
 * "value1=4001,value2=3", "192.0.2.9"; "\\," is a comma inside a record's
 * text) or, when it starts with "{", as a JSON object. A bare value for a
 * record of several fields is refused (DARV_MODEL_EVALUE) naming them. */
DARV_MODEL_API int darv_model_set_text(int handle, const char *key, int port, int selector, const char *text, char *out,
                                       size_t size, size_t *needed);

/** The text form of a key's JSON value (a whole value; for a port key read
 * with port 0, the array of every port's value gives one line per port).
 * The text never holds a control character.
 * @return DSC_OK, DARV_MODEL_EKEY, DARV_MODEL_EVALUE, DARV_MODEL_EFIELD,
 *         DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_format(const char *key, const char *json, char *out, size_t size, size_t *needed);

/** The JSON value of a key's text form (as darv_model_set_text() reads it),
 * checked against the fields' bounds; a partial record gives the partial
 * object.
 * @return as darv_model_format(), and DARV_MODEL_ESECRET. */
DARV_MODEL_API int darv_model_parse(const char *key, const char *text, char *out, size_t size, size_t *needed);

/** Reads every exported key of a device (every port of the port keys) as
 * a settings document, without its "device" section (see
 * darv_model_export_record()):
 * {"format": "darv-settings", "version": 1,
 *  "device": {"mac": "02:00:00:00:00:02", "address": "127.0.0.2", ...},
 *  "settings": {"name": "darv-sim", ...},
 *  "ports": [{"port": 1, "serial.name": "...", ...}, ...]}
 * A key the device refuses is left out and named in "unavailable"; the
 * writable keys no export holds are named in "left_out" with why:
 * [{"key": "mail.account", "reason": "holds a secret ..."}].
 * @return DSC_OK; the code of a read that got no answer; DARV_MODEL_ESPACE,
 *         DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_export(int handle, char *out, size_t size, size_t *needed);
/** As darv_model_export(), with the "device" section made from `record`,
 * the handle's device record (dsc_GetDSINFO()); NULL leaves it out. */
DARV_MODEL_API int darv_model_export_record(int handle, const DSINFO *record, char *out, size_t size, size_t *needed);

/** Plans an import: checks a settings document whole, reads the device and
 * lists the writes that would make it match, in the order they are to be
 * made, in the form of darv_model_plan_writes(): the changes, the values the
 * device holds already ("unchanged"), those the write cannot carry
 * ("not_writable": reported, the rest still planned) and "skipped".
 * darv_model_apply() of the plan is the import. The device's own address
 * ("ip") is planned only with DARV_MODEL_PLAN_WITH_ADDRESS in `flags`, or,
 * through darv_model_plan_record(), when the document came from the
 * record's device (same Ethernet address).
 * @return DSC_OK; the code of a read that failed; DARV_MODEL_EDOCUMENT,
 *         DARV_MODEL_EKEY, DARV_MODEL_EVALUE, DARV_MODEL_EFIELD,
 *         DARV_MODEL_EACCESS, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_plan(int handle, const char *document, int flags, char *out, size_t size, size_t *needed);
/** As darv_model_plan(), knowing the handle's device record (NULL: none). */
DARV_MODEL_API int darv_model_plan_record(int handle, const DSINFO *record, const char *document, int flags, char *out,
                                          size_t size, size_t *needed);
/** darv_model_plan() flag: also plan the device's own address. */
#define DARV_MODEL_PLAN_WITH_ADDRESS 0x01

/** @name Operations: check, plan, apply
 * One set of rules for every front end. A request names writes:
 *   {"writes": [{"key": "serial.fifo", "port": 1, "value": 4},
 *               {"key": "name", "text": "pump 7"}],
 *    "selector": -1, "devices": 1}
 * "port": a device key takes none (or 0); a port key takes 1 to 16 or "all"
 * (every port), and nothing else: leaving it out is refused. "value" is
 * JSON, "text" the text form (as darv_model_set_text()). "selector" as
 * DARV_MODEL_DEFAULT_SELECTOR, "devices" how many devices the request goes
 * to (default 1).
 *
 * A plan (darv_model_plan_writes(), darv_model_plan()):
 *   {"changes": [{"key": "serial.fifo", "port": 1, "from": 1, "to": 4}],
 *    "unchanged": [{"key": "name"}],
 *    "not_writable": [{"key": "serial.ioctl", "port": 2, "reason": "..."}],
 *    "skipped": [{"key": "ip", "reason": "..."}]}
 * "port" is there for port keys only; secret fields are left out of
 * "from" and "to" (a write keeps the device's secret).
 *
 * A report (darv_model_apply()): every planned change in exactly one list,
 *   {"written": [...], "unconfirmed": [...], "not_written": [...],
 *    "unchanged": [...], "not_writable": [...], "skipped": [...],
 *    "complete": true}
 * each entry {"key", "port"} as in the plan. "unconfirmed": the write was
 * sent and its answer never came (time-out, lost connection, abort): it may
 * have reached the device. "complete" is true when every change was
 * written and nothing was not writable. When a write failed the report also
 * holds "error": {"code", "name", "message", "key", "port"}.
 * @{ */

/** Checks a request without a device, the same for a dry run and a real
 * run: the keys exist and can be written, the port rule, no secret field,
 * every value within its bounds, no device address ("ip") for more than one
 * device (DARV_MODEL_EFLEET), and a host address never 0.0.0.0, loopback,
 * multicast or reserved, nor (with a netmask in the same request) its
 * network's own or broadcast address. On success `out` holds the request
 * in its canonical form (values as JSON, "port" a number or "all").
 * @return DSC_OK, DARV_MODEL_EDOCUMENT, DARV_MODEL_EKEY, DARV_MODEL_EACCESS,
 *         DARV_MODEL_EPORT, DARV_MODEL_EVALUE, DARV_MODEL_EFIELD,
 *         DARV_MODEL_ESECRET, DARV_MODEL_EFLEET, DARV_MODEL_ESPACE,
 *         DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_check(const char *request, char *out, size_t size, size_t *needed);

/** Checks a request (darv_model_check()), reads the device and plans it:
 * each write from -> to, "all" ports as one change per port, values the
 * device holds already as "unchanged". The host address is also checked
 * against the netmask the device will have (its own when the request
 * writes none). Queries only: no login needed unless a key says
 * "login_to_read". A dry run is this call.
 * @return DSC_OK; the code of a read that failed; the codes of
 *         darv_model_check(). */
DARV_MODEL_API int darv_model_plan_writes(int handle, const char *request, char *out, size_t size, size_t *needed);

/** Writes a plan's changes in order (logged in), stopping at the first
 * failure, and reports (see above). `out` holds the report whatever the
 * result, when it fits (else DARV_MODEL_ESPACE and nothing is written: 64
 * KiB holds the report of any plan of one device).
 * @return DSC_OK when no write failed (see "complete" for values that were
 *         not writable); the failed write's code; DARV_MODEL_EDOCUMENT and
 *         the value codes for a malformed plan (nothing written). */
DARV_MODEL_API int darv_model_apply(int handle, const char *plan, char *out, size_t size, size_t *needed);

/** darv_model_set_secret() flag: an empty new secret is meant. */
#define DARV_MODEL_ALLOW_EMPTY 0x01

/** Changes one secret, the only way one is written: "password" (the
 * device's password), "private-key", "mail.account" (its password; the
 * user name is kept) or "ppp.config" (the port's secret; `port` 1 to 16).
 * `value` is the new secret as UTF-8; an empty one is refused
 * (DARV_MODEL_ESECRET) unless `flags` has DARV_MODEL_ALLOW_EMPTY. `out`
 * receives {"key": ..., "changed": true}, never the secret.
 * @return DSC_OK; the library's code; DARV_MODEL_EKEY, DARV_MODEL_EACCESS
 *         (a key with no secret), DARV_MODEL_EPORT, DARV_MODEL_EVALUE (too
 *         long), DARV_MODEL_ESECRET, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_set_secret(int handle, const char *key, int port, const char *value, int flags, char *out,
                                         size_t size, size_t *needed);

/** The one address parser: `out` receives the address as a JSON string
 * ("192.0.2.10") when `text` is four dotted decimal numbers 0 to 255;
 * leading zeros ("127.0.1.010", octal to some programs), hexadecimal and
 * short forms ("127.1") are refused (DARV_MODEL_EVALUE) with a message that
 * says so.
 * @return DSC_OK, DARV_MODEL_EVALUE, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_parse_address(const char *text, char *out, size_t size, size_t *needed);

/** Whether `name` may name a device in an inventory: not empty, and
 * nothing some program could read as an address (digits and dots, octal or
 * hexadecimal forms) or an Ethernet address. `out` receives the name as a
 * JSON string.
 * @return DSC_OK, DARV_MODEL_EVALUE, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_check_name(const char *name, char *out, size_t size, size_t *needed);

/** Upgrade preflight, before any device is touched: `kind` "firmware",
 * "image", "application", "file" or "auto" (image for a file starting with
 * "*FRM", else firmware). Refuses (DARV_MODEL_EFILE) what is not a regular
 * file, cannot be read, is empty, or for "image" is no two-section image
 * the library would send. `out` receives {"kind": ..., "bytes": N}.
 * @return DSC_OK, DARV_MODEL_EFILE, DARV_MODEL_EVALUE (unknown kind),
 *         DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_check_upgrade(const char *path, const char *kind, char *out, size_t size, size_t *needed);
/** @} */

/** @name One JSON form of the library's records
 * @{ */
/** A device record (DSINFO) as every front end shows it:
 * {"mac": "02:00:7f:00:00:02", "address": "127.0.0.2" (the device's own),
 *  "target_address": ... (where it is reached), "host_address": ...,
 *  "product": "0x00011234", "model": "0x0102", "direct": true}.
 * @return DSC_OK, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_record_json(const DSINFO *record, char *out, size_t size, size_t *needed);
/** An IP location report: {"mac", "address", "netmask", "product", "model",
 * "value", "text"} (product and model as in darv_model_record_json(); the
 * text a JSON string, or {"hex": ...} when it is not UTF-8).
 * @return DSC_OK, DARV_MODEL_ESPACE, DARV_MODEL_EARG. */
DARV_MODEL_API int darv_model_location_json(const IPLocationReport *report, char *out, size_t size, size_t *needed);
/** @} */

/** Name of a result code, the library's or the model's ("DSC_ETIMEOUT",
 * "DARV_MODEL_EVALUE"); "unknown" for any other number. Never NULL. */
DARV_MODEL_API const char *darv_model_result_name(int code);
/** Short English text of a result code; never NULL. */
DARV_MODEL_API const char *darv_model_result_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* DARV_MODEL_H */
