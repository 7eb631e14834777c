-- Wireshark dissector for the two protocols of the darv device servers and
-- the devices' IP location reports:
--   query protocol          UDP 4800, one datagram each way
--   configuration protocol  TCP 4900, framed commands, raw transfer data
--   IP location reports     UDP, "KIVO" and type-length-value items
-- Load it with `tshark -X lua_script:darv.lua` or copy it into the personal
-- plugin folder (see README.md). Every field is under the prefix "darv.".
--
-- Bytes on the wire are hostile: every read is checked against the bytes
-- present, a frame too short for its layout is marked malformed, and texts
-- are shown with unprintable bytes escaped. Masked secrets are shown as the
-- masked bytes with their nonce; nothing here unmasks them.

local darv = Proto("darv", "darv device server protocols")

-- Preferences ---------------------------------------------------------------

local DEFAULT_QUERY_PORT = 4800
local DEFAULT_CONFIG_PORT = 4900
local DEFAULT_REPORT_PORT = 4806

darv.prefs.query_port = Pref.uint("Query port (UDP)", DEFAULT_QUERY_PORT, "UDP port of the query protocol")
darv.prefs.config_port = Pref.uint("Configuration port (TCP)", DEFAULT_CONFIG_PORT,
  "TCP port of the configuration protocol")
darv.prefs.report_port = Pref.uint("IP location report port (UDP)", DEFAULT_REPORT_PORT,
  "UDP port on which the host receives IP location reports (0: only recognised by their magic)")

-- Command names -------------------------------------------------------------

local QUERY_NAMES = {
  [1] = "search", [2] = "locate",
  [16] = "get-name", [17] = "get-fs-info", [18] = "get-watchdog", [19] = "get-debug", [20] = "get-netstat",
  [21] = "get-ap-info", [22] = "get-kernel-info", [23] = "get-ap-status", [24] = "get-environment-mode",
  [25] = "get-console", [26] = "get-time", [27] = "get-time-server", [28] = "get-time-zone",
  [29] = "get-netstat-ex",
  [33] = "get-ip", [34] = "get-netmask", [35] = "get-gateway", [36] = "get-ip-config", [37] = "get-ip-location",
  [38] = "get-if-config", [39] = "get-dns", [40] = "get-snmp", [41] = "get-mail-alert", [42] = "get-phy-status",
  [49] = "get-serial-ioctl", [50] = "get-serial-fifo", [52] = "get-serial-interface",
  [53] = "get-serial-line-status", [54] = "get-serial-data-count", [55] = "get-serial-port-name",
  [65] = "get-op-mode", [66] = "get-data-packing", [68] = "get-inactivity-time", [69] = "get-tcp-alive-time",
  [70] = "get-driver-mode", [71] = "get-tcp-server-mode", [72] = "get-tcp-client-mode", [73] = "get-udp-mode",
  [81] = "get-ip-filter", [82] = "get-alert", [83] = "get-port-alert",
  [98] = "get-dio-mode", [99] = "get-dio-state", [100] = "get-cmd-state", [101] = "get-modem-setting",
  [102] = "get-dio-port",
  [113] = "get-ppp-status", [114] = "get-ppp-statistic", [115] = "get-routing",
}

local CONFIG_NAMES = {
  [0] = "challenge", [1] = "credential", [2] = "restart",
  [4] = "transfer", [5] = "upgrade-firmware", [6] = "upgrade-file", [8] = "upgrade-ap",
  [9] = "run-or-stop-user-ap", [10] = "set-private-key", [11] = "upgrade-ap-config", [12] = "recv-ap-config",
  [13] = "recv-log", [14] = "clear-user-ap", [15] = "set-sdk-dev-flag",
  [16] = "set-name", [17] = "set-password", [18] = "set-watchdog", [19] = "set-debug",
  [20] = "upload-bank", [21] = "download-bank", [23] = "set-to-factory-default", [24] = "set-change-firmware",
  [25] = "set-console", [26] = "set-time", [27] = "set-time-server", [28] = "set-time-zone",
  [29] = "erase-ap-config-bank", [30] = "upgrade-ap-config-no-erase",
  [33] = "set-ip", [34] = "set-netmask", [35] = "set-gateway", [36] = "set-ip-config", [37] = "set-ip-location",
  [39] = "set-dns", [40] = "set-snmp", [41] = "set-mail-alert", [42] = "set-phy-mode",
  [49] = "set-serial-ioctl", [50] = "set-serial-fifo", [52] = "set-serial-interface",
  [55] = "set-serial-port-name",
  [65] = "set-op-mode", [66] = "set-data-packing", [68] = "set-inactivity-time", [69] = "set-tcp-alive",
  [70] = "set-driver-mode", [71] = "set-tcp-server-mode", [72] = "set-tcp-client-mode", [73] = "set-udp-mode",
  [81] = "set-ip-filter", [82] = "set-alert", [83] = "set-port-alert", [84] = "clear-log",
  [96] = "set-mail-account", [97] = "get-mail-account",
  [98] = "set-dio-mode", [99] = "set-dio-state", [100] = "set-cmd-state", [101] = "set-modem-setting",
  [102] = "set-dio-port",
  [113] = "set-ppp-config", [114] = "get-ppp-config", [115] = "set-ppp-auth-table", [116] = "get-ppp-auth-table",
}

local REPORT_NAME = "ip-location-report"

-- Transfer commands: status 0 in a reply is success for these.
local TRANSFER_OK0 = { [4] = true, [5] = true, [6] = true, [8] = true, [11] = true, [12] = true, [13] = true }

local function config_status_meaning(code, status, request)
  if request then return status == 1 and "request" or "request (status byte should be 1)" end
  if code == 21 and status <= 250 then return status == 0 and "accepted" or "refused" end
  if status == 1 then return "accepted" end
  if status == 0 then return TRANSFER_OK0[code] and "accepted" or "refused" end
  if status <= 250 then return "refused" end
  if status == 251 then return "invalid argument (251)" end
  if status == 253 then return "busy, try again (253)" end
  if status == 254 then return "device status 254" end
  return "data refused (" .. status .. ")"
end

-- Fields --------------------------------------------------------------------

local f = {}
local function field(key, ctor, ...)
  f[key] = ctor("darv." .. key, ...)
end

-- common
field("cmd", ProtoField.string, "Command")
field("code", ProtoField.uint8, "Command code", base.DEC_HEX)
field("reply", ProtoField.bool, "Reply")
field("status", ProtoField.uint8, "Status byte")
field("status.meaning", ProtoField.string, "Status meaning")
field("length", ProtoField.uint16, "Length")
field("seq", ProtoField.uint32, "Sequence", base.HEX)
field("product", ProtoField.uint32, "Product code", base.HEX)
field("model", ProtoField.uint16, "Model code", base.HEX)
field("mac", ProtoField.ether, "Ethernet address")
field("device_ip", ProtoField.ipv4, "Device address")
field("payload", ProtoField.bytes, "Payload")
field("entries", ProtoField.uint8, "Number of entries")
field("known", ProtoField.uint32, "Devices already found")
field("port", ProtoField.uint32, "Port number")
field("option", ProtoField.uint8, "Query option byte", base.HEX)
field("selector", ProtoField.uint16, "Settings set")
field("phase", ProtoField.string, "Transfer phase")
-- identity and status
field("locate.value", ProtoField.uint16, "Locate value", base.HEX)
field("name", ProtoField.string, "Name")
field("fs_info", ProtoField.bytes, "File system information")
field("watchdog", ProtoField.uint16, "Watchdog")
field("debug", ProtoField.uint16, "Debug")
field("console", ProtoField.uint16, "Console")
field("ap.status", ProtoField.uint16, "User application status")
field("environment_mode", ProtoField.uint16, "Environment mode")
field("sdk_dev_flag", ProtoField.uint8, "SDK development flag")
field("ap.info.text", ProtoField.string, "User application text")
field("ap.info.value", ProtoField.uint32, "User application value", base.DEC_HEX)
field("kernel.info.value", ProtoField.uint32, "Kernel information value", base.DEC_HEX)
field("netstat.max", ProtoField.uint16, "Entries wanted")
field("netstat.start", ProtoField.uint16, "Start")
field("netstat.cursor", ProtoField.uint16, "Cursor")
field("netstat.count", ProtoField.uint16, "Entry count")
field("netstat.entry", ProtoField.bytes, "Network status entry")
-- secrets
field("nonce", ProtoField.bytes, "Nonce")
field("masked", ProtoField.bytes, "Masked secret")
field("digest_nonce", ProtoField.bytes, "Digest nonce")
field("digest", ProtoField.bytes, "Digest")
field("challenge", ProtoField.bytes, "Login challenge")
field("credential", ProtoField.bytes, "Login credential")
field("restart.mode", ProtoField.uint8, "Restart mode", base.DEC,
  { [0] = "save the configuration and restart", [2] = "restart" })
-- time
field("time.year", ProtoField.uint16, "Year (from 1900)")
field("time.month", ProtoField.uint16, "Month (from 0)")
field("time.weekday", ProtoField.uint16, "Day of week")
field("time.day", ProtoField.uint16, "Day")
field("time.hour", ProtoField.uint16, "Hour")
field("time.minute", ProtoField.uint16, "Minute")
field("time.second", ProtoField.uint16, "Second")
field("time.ms", ProtoField.uint16, "Milliseconds")
field("time", ProtoField.string, "Time")
field("time_server", ProtoField.string, "Time server")
field("time_zone.offset", ProtoField.int32, "UTC offset (s)")
field("time_zone.index", ProtoField.int32, "Time zone index")
-- network
field("ip", ProtoField.ipv4, "IP address")
field("netmask", ProtoField.ipv4, "Netmask")
field("gateway", ProtoField.ipv4, "Gateway")
field("ip_config", ProtoField.uint8, "IP configuration")
field("ip_location.text", ProtoField.string, "IP location text")
field("ip_location.value", ProtoField.uint16, "IP location value")
field("if_config.max", ProtoField.uint16, "Entries wanted")
field("if_config.count", ProtoField.uint16, "Entry count")
field("if_config.entry", ProtoField.bytes, "Interface entry")
field("dns1", ProtoField.ipv4, "First name server")
field("dns2", ProtoField.ipv4, "Second name server")
field("snmp.value", ProtoField.uint8, "SNMP value")
field("snmp.text", ProtoField.string, "SNMP text")
field("phy.selector", ProtoField.uint8, "Physical layer selector")
field("phy.status", ProtoField.bytes, "Physical layer status")
field("phy.mode", ProtoField.bytes, "Physical layer mode")
-- alerts
field("mail_alert.text", ProtoField.string, "Mail alert text")
field("mail_alert.value", ProtoField.uint32, "Mail alert value")
field("alert.value", ProtoField.uint16, "Alert value")
field("port_alert.entry", ProtoField.bytes, "Port alert entry")
field("ip_filter.which", ProtoField.uint8, "IP filter entries asked for")
field("ip_filter.flag", ProtoField.uint8, "IP filter flag")
field("ip_filter.mode", ProtoField.uint8, "IP filter mode byte")
field("ip_filter.number", ProtoField.uint8, "IP filter entry number")
field("ip_filter.entry", ProtoField.bytes, "IP filter entry")
field("mail.user", ProtoField.string, "Mail user name")
-- serial ports and operating modes
field("serial.ioctl.value", ProtoField.uint32, "Serial I/O control value", base.DEC_HEX)
field("serial.ioctl.byte", ProtoField.uint8, "Serial I/O control byte", base.DEC_HEX)
field("serial.fifo", ProtoField.uint8, "FIFO")
field("serial.interface", ProtoField.uint8, "Interface")
field("serial.line_status", ProtoField.uint8, "Line status", base.HEX)
field("serial.data_count", ProtoField.uint32, "Data count")
field("serial.name", ProtoField.string, "Port name")
field("port.op_mode", ProtoField.uint8, "Operating mode")
field("port.packing.byte", ProtoField.uint8, "Data packing byte", base.DEC_HEX)
field("port.packing.value", ProtoField.uint32, "Data packing value")
field("port.inactivity", ProtoField.uint32, "Inactivity time")
field("port.tcp_alive", ProtoField.uint32, "TCP alive time")
field("port.driver_mode", ProtoField.uint8, "Driver mode")
field("port.tcp_server.value", ProtoField.uint16, "TCP server value")
field("port.tcp_server.byte", ProtoField.uint8, "TCP server byte")
field("port.tcp_client.text", ProtoField.string, "TCP client text")
field("port.tcp_client.value", ProtoField.uint16, "TCP client value")
field("port.tcp_client.byte", ProtoField.uint8, "TCP client byte")
field("port.udp.block", ProtoField.bytes, "UDP mode block")
field("port.udp.value", ProtoField.uint16, "UDP mode value")
-- digital I/O
field("dio.multi", ProtoField.uint8, "Multi-line flag")
field("dio.first", ProtoField.uint8, "First line")
field("dio.count", ProtoField.uint8, "Line bound")
field("dio.bits", ProtoField.uint8, "Line bits", base.HEX)
field("dio.port", ProtoField.uint32, "DIO port value", base.HEX)
-- dial-up
field("cmd_state.value", ProtoField.uint32, "Command state value", base.DEC_HEX)
field("modem", ProtoField.uint8, "Modem setting")
field("ppp.status.entry", ProtoField.bytes, "PPP status entry")
field("ppp.statistics.entry", ProtoField.bytes, "PPP statistics entry")
field("routing.count", ProtoField.uint8, "Routing entries")
field("routing.entry", ProtoField.bytes, "Routing entry")
field("ppp.ports", ProtoField.uint8, "Number of ports")
field("ppp.bytes", ProtoField.bytes, "PPP byte values")
field("ppp.field", ProtoField.bytes, "PPP field")
field("ppp.value", ProtoField.uint32, "PPP value", base.DEC_HEX)
field("ppp.byte", ProtoField.uint8, "PPP byte value")
field("ppp.block", ProtoField.bytes, "PPP block")
field("ppp.auth.count", ProtoField.uint8, "Authentication entries")
field("ppp.auth.name", ProtoField.string, "Authentication name")
-- transfers
field("count", ProtoField.uint32, "Byte count")
field("bank", ProtoField.uint32, "Bank", base.DEC_HEX)
field("bank.offset", ProtoField.uint32, "Offset in the bank")
field("bank.length", ProtoField.uint32, "Bytes wanted")
field("user_ap.value", ProtoField.uint8, "Run or stop value")
field("firmware.address", ProtoField.ipv4, "Address")
field("firmware.value", ProtoField.uint32, "Value", base.HEX)
field("firmware.mode", ProtoField.uint8, "Mode")
field("transfer", ProtoField.string, "Transfer of")
field("data", ProtoField.bytes, "Data")
field("data.length", ProtoField.uint32, "Data bytes in this segment")
field("data.offset", ProtoField.uint32, "Offset in the transfer")
field("data.total", ProtoField.uint32, "Bytes announced")
-- IP location reports
field("report.magic", ProtoField.string, "Magic")
field("report.type", ProtoField.uint8, "Item type", base.DEC, {
  [1] = "text", [2] = "model code", [3] = "Ethernet address", [4] = "IPv4 address",
  [5] = "value 5", [6] = "value 6", [9] = "product code" })
field("report.length", ProtoField.uint8, "Item length")
field("report.text", ProtoField.string, "Text")
field("report.model", ProtoField.uint16, "Model code", base.HEX)
field("report.mac", ProtoField.ether, "Ethernet address")
field("report.ip", ProtoField.ipv4, "IPv4 address")
field("report.value5", ProtoField.uint32, "Value 5", base.DEC_HEX)
field("report.value6", ProtoField.uint16, "Value 6", base.DEC_HEX)
field("report.product", ProtoField.uint32, "Product code", base.HEX)
field("report.value", ProtoField.bytes, "Item value (skipped)")

local field_list = {}
for _, v in pairs(f) do field_list[#field_list + 1] = v end
darv.fields = field_list

local ef_malformed = ProtoExpert.new("darv.malformed", "Malformed frame", expert.group.MALFORMED, expert.severity.ERROR)
local ef_trailing = ProtoExpert.new("darv.trailing", "Bytes beyond the layout", expert.group.PROTOCOL,
  expert.severity.WARN)
local ef_unknown = ProtoExpert.new("darv.unknown", "Command not known", expert.group.UNDECODED, expert.severity.WARN)
local ef_refused = ProtoExpert.new("darv.refused", "Refused by the device", expert.group.RESPONSE_CODE,
  expert.severity.NOTE)
local ef_bug = ProtoExpert.new("darv.bug", "Dissector fault", expert.group.MALFORMED, expert.severity.ERROR)
darv.experts = { ef_malformed, ef_trailing, ef_unknown, ef_refused, ef_bug }

-- Helpers -------------------------------------------------------------------

-- A printable text from raw bytes: up to the first zero, other bytes
-- outside printable ASCII escaped as \xNN.
local function printable(raw)
  local z = raw:find("\0", 1, true)
  if z then raw = raw:sub(1, z - 1) end
  return (raw:gsub("[\1-\31\92\127-\255]", function(c) return string.format("\\x%02x", c:byte()) end))
end

-- One PDU's dissection context: the tree, the buffer, where the payload
-- starts and ends, and whether it has been marked malformed already.
local Ctx = {}
Ctx.__index = Ctx

local function new_ctx(tvb, tree, base_off, stop, pinfo)
  return setmetatable({ tvb = tvb, tree = tree, base = base_off, stop = stop, pinfo = pinfo, bad = false }, Ctx)
end

function Ctx:malformed(msg)
  if not self.bad then
    self.tree:add_proto_expert_info(ef_malformed, msg)
    self.bad = true
  end
end

-- Whether n bytes exist at payload offset o; marks the PDU malformed if not.
function Ctx:has(o, n, what)
  if o < 0 or self.base + o + n > self.stop then
    self:malformed(string.format("%s: needs payload bytes %d to %d, the payload has %d", what or "field", o,
      o + n - 1, self.stop - self.base))
    return false
  end
  return true
end

function Ctx:range(o, n)
  return self.tvb(self.base + o, n)
end

-- Adds one field; kinds: u8, u16, u32 (little-endian), u16be, u32be, i32,
-- ip, mac, text (zero-terminated in a fixed field), bytes.
local SIZES = { u8 = 1, u16 = 2, u32 = 4, u16be = 2, u32be = 4, i32 = 4, ip = 4, mac = 6 }
function Ctx:add(tree, fld, o, kind, n, label)
  n = SIZES[kind] or n
  if not self:has(o, n, label) then return nil end
  local r = self:range(o, n)
  local item
  if kind == "u8" then
    item = tree:add(fld, r, r:uint())
  elseif kind == "u16" or kind == "u32" then
    item = tree:add(fld, r, r:le_uint())
  elseif kind == "u16be" or kind == "u32be" then
    item = tree:add(fld, r, r:uint())
  elseif kind == "i32" then
    item = tree:add(fld, r, r:le_int())
  elseif kind == "text" then
    item = tree:add(fld, r, printable(r:raw()))
  else -- ip, mac, bytes: as they lie
    item = tree:add(fld, r)
  end
  if label and item then item:prepend_text(label .. ": ") end
  return item, r
end

function Ctx:u8(o) return self:range(o, 1):uint() end
function Ctx:u16le(o) return self:range(o, 2):le_uint() end
function Ctx:u32be(o) return self:range(o, 4):uint() end

-- A layout is a list of {field key, payload offset, kind, size, label};
-- adds all of them (stopping at the first that does not fit).
function Ctx:layout(tree, spec, shift)
  shift = shift or 0
  for _, s in ipairs(spec) do
    if not self:add(tree, f[s[1]], s[2] + shift, s[3], s[4], s[5]) then return false end
  end
  return true
end

-- Entries of `size` bytes from payload offset `from`: as many as `count`
-- says, or as many as are present when count is nil.
function Ctx:entries(tree, from, size, count, spec, title)
  local avail = math.floor((self.stop - self.base - from) / size)
  if avail < 0 then avail = 0 end
  local n = count or avail
  if count and count > avail then
    self:malformed(string.format("%d entries announced, room for %d", count, avail))
    n = avail
  end
  for i = 0, n - 1 do
    local off = from + i * size
    local sub = tree:add(self:range(off, size), string.format("%s %d", title, i + 1))
    if type(spec) == "table" then
      self:layout(sub, spec, off)
    else
      self:add(sub, f[spec], off, "bytes", size)
    end
  end
  return n
end

function Ctx:trailing(used)
  local extra = self.stop - self.base - used
  if extra > 0 and not self.bad then
    self.tree:add_proto_expert_info(ef_trailing, string.format("%d bytes beyond the layout", extra))
  end
end

-- Layouts -------------------------------------------------------------------

local TIME = {
  { "time.year", 0, "u16" }, { "time.month", 2, "u16" }, { "time.weekday", 4, "u16" }, { "time.day", 6, "u16" },
  { "time.hour", 8, "u16" }, { "time.minute", 10, "u16" }, { "time.second", 12, "u16" }, { "time.ms", 14, "u16" },
}
local function time_record(c, tree, o)
  if not c:has(o, 16, "time") then return end
  local v = {}
  for i = 0, 7 do v[i] = c:u16le(o + 2 * i) end
  tree:add(f["time"], c:range(o, 16), string.format("%04d-%02d-%02d %02d:%02d:%02d.%03d", 1900 + v[0], v[1] + 1,
    v[3], v[4], v[5], v[6], v[7]))
  c:layout(tree, TIME, o)
end

local SNMP = {
  { "snmp.value", 0, "u8" }, { "snmp.text", 4, "text", 40, "Text 1" }, { "snmp.text", 44, "text", 40, "Text 3" },
  { "snmp.text", 84, "text", 40, "Text 2" }, { "snmp.text", 124, "text", 40, "Text 4" },
}
local MAIL_ALERT = { { "mail_alert.text", 0, "text", 40 }, { "mail_alert.value", 40, "u32" } }
for i = 0, 4 do MAIL_ALERT[#MAIL_ALERT + 1] = { "mail_alert.text", 44 + 64 * i, "text", 64, "Text " .. (i + 2) } end
local TCP_CLIENT_RECORD = {}
for i = 0, 3 do TCP_CLIENT_RECORD[#TCP_CLIENT_RECORD + 1] = { "port.tcp_client.text", 40 * i, "text", 40 } end
for i = 0, 3 do TCP_CLIENT_RECORD[#TCP_CLIENT_RECORD + 1] = { "port.tcp_client.value", 160 + 2 * i, "u16" } end
TCP_CLIENT_RECORD[#TCP_CLIENT_RECORD + 1] = { "port.tcp_client.byte", 168, "u8" }
-- The PPP configuration record as it travels (from frame offset 12); the
-- secret is masked.
local PPP_RECORD = {
  { "ppp.bytes", 0, "bytes", 4 }, { "ppp.field", 4, "bytes", 20 }, { "masked", 24, "bytes", 20 },
  { "ppp.value", 44, "u32" }, { "ppp.value", 48, "u32" }, { "ppp.value", 52, "u32" }, { "ppp.value", 56, "u32" },
  { "ppp.byte", 60, "u8" }, { "ppp.byte", 61, "u8" }, { "ppp.block", 64, "bytes", 52 },
  { "ppp.block", 116, "bytes", 52 },
}

-- Query payloads, offsets from the first byte after the 20-byte header.
-- Each entry: request = layout or function, reply = layout or function.
local function port_table(entry_size, spec)
  return function(c, tree)
    if not c:has(0, 4, "port table") then return end
    c:add(tree, f["entries"], 1, "u8")
    local n = c:entries(tree, 4, entry_size, nil, spec, "Entry")
    c:trailing(4 + n * entry_size)
  end
end

local PORT_REQ = { { "port", 0, "u8" } }
local PORT_OPTION_REQ = { { "port", 0, "u8" }, { "option", 1, "u8" } }
local SELECTOR_REQ = { { "selector", 0, "u16" } }
local DIO_REQ = { { "dio.multi", 0, "u8" }, { "dio.first", 1, "u8" }, { "dio.count", 2, "u8" } }

local QUERY = {
  [2] = { request = { { "locate.value", 0, "u16" } }, reply = {} },
  [16] = { request = {}, reply = { { "name", 0, "text", 40 } } },
  [17] = { request = {}, reply = { { "fs_info", 0, "bytes", 48 } } },
  [18] = { request = {}, reply = { { "watchdog", 0, "u16" } } },
  [19] = { request = {}, reply = { { "debug", 0, "u16" } } },
  [20] = {
    request = { { "netstat.max", 0, "u16be" } },
    reply = function(c, tree)
      if not c:add(tree, f["netstat.count"], 0, "u16") then return end
      local n = c:entries(tree, 4, 16, nil, "netstat.entry", "Entry")
      c:trailing(4 + 16 * n)
    end,
  },
  [21] = {
    request = {},
    reply = { { "ap.info.text", 0, "text", 40 }, { "ap.info.value", 40, "u32" }, { "ap.info.value", 44, "u16" },
      { "ap.info.value", 46, "u8" }, { "ap.info.value", 47, "u8" }, { "ap.info.value", 48, "u8" },
      { "ap.info.value", 49, "u8" }, { "ap.info.value", 52, "u32" } },
  },
  [22] = {
    request = {},
    reply = { { "kernel.info.value", 0, "u32" }, { "kernel.info.value", 4, "u32" }, { "kernel.info.value", 8, "u32" },
      { "kernel.info.value", 12, "u16" }, { "kernel.info.value", 14, "u16" } },
  },
  [23] = { request = {}, reply = { { "ap.status", 0, "u16" } } },
  [24] = { request = {}, reply = { { "environment_mode", 0, "u16" } } },
  [25] = { request = {}, reply = { { "console", 0, "u16" } } },
  [26] = { request = {}, reply = function(c, tree) time_record(c, tree, 0) end },
  [27] = { request = {}, reply = { { "time_server", 0, "text", 40 } } },
  [28] = { request = {}, reply = { { "time_zone.offset", 0, "i32" }, { "time_zone.index", 4, "i32" } } },
  [29] = {
    request = { { "netstat.max", 0, "u16be" }, { "netstat.start", 2, "u16" } },
    reply = function(c, tree)
      if not c:layout(tree, { { "netstat.count", 0, "u16" }, { "netstat.cursor", 2, "u16" } }) then return end
      local n = c:entries(tree, 4, 16, nil, "netstat.entry", "Entry")
      c:trailing(4 + 16 * n)
    end,
  },
  [33] = { request = SELECTOR_REQ, reply = { { "ip", 0, "ip" } } },
  [34] = { request = SELECTOR_REQ, reply = { { "netmask", 0, "ip" } } },
  [35] = { request = SELECTOR_REQ, reply = { { "gateway", 0, "ip" } } },
  [36] = { request = SELECTOR_REQ, reply = { { "ip_config", 0, "u8" } } },
  [37] = {
    request = SELECTOR_REQ,
    reply = { { "ip_location.text", 0, "text", 40 }, { "ip_location.value", 40, "u16" },
      { "ip_location.value", 42, "u16" } },
  },
  [38] = {
    request = { { "if_config.max", 0, "u16be" } },
    reply = function(c, tree)
      if not c:add(tree, f["if_config.count"], 0, "u16") then return end
      local n = c:entries(tree, 4, 16, nil, "if_config.entry", "Interface")
      c:trailing(4 + 16 * n)
    end,
  },
  [39] = { request = SELECTOR_REQ, reply = { { "dns1", 0, "ip" }, { "dns2", 4, "ip" } } },
  [40] = { request = {}, reply = SNMP },
  [41] = { request = {}, reply = MAIL_ALERT },
  [42] = { request = { { "phy.selector", 0, "u8" } }, reply = { { "phy.status", 0, "bytes", 8 } } },
  [49] = {
    request = PORT_OPTION_REQ,
    reply = port_table(8, { { "serial.ioctl.value", 0, "u32" }, { "serial.ioctl.byte", 4, "u8" },
      { "serial.ioctl.byte", 5, "u8" } }),
  },
  [50] = { request = PORT_OPTION_REQ, reply = port_table(1, { { "serial.fifo", 0, "u8" } }) },
  [52] = { request = PORT_OPTION_REQ, reply = port_table(1, { { "serial.interface", 0, "u8" } }) },
  [53] = { request = PORT_REQ, reply = port_table(1, { { "serial.line_status", 0, "u8" } }) },
  [54] = {
    request = PORT_REQ,
    reply = port_table(16, { { "serial.data_count", 0, "u32" }, { "serial.data_count", 4, "u32" },
      { "serial.data_count", 8, "u32" }, { "serial.data_count", 12, "u32" } }),
  },
  [55] = { request = PORT_REQ, reply = port_table(16, { { "serial.name", 0, "text", 16 } }) },
  [65] = { request = PORT_REQ, reply = port_table(1, { { "port.op_mode", 0, "u8" } }) },
  [66] = {
    request = { { "port", 0, "u8" } },
    reply = port_table(8, { { "port.packing.byte", 0, "u8" }, { "port.packing.byte", 1, "u8" },
      { "port.packing.byte", 2, "u8" }, { "port.packing.value", 4, "u32" } }),
  },
  [68] = { request = PORT_REQ, reply = port_table(4, { { "port.inactivity", 0, "u32" } }) },
  [69] = { request = PORT_REQ, reply = port_table(4, { { "port.tcp_alive", 0, "u32" } }) },
  [70] = { request = PORT_REQ, reply = port_table(1, { { "port.driver_mode", 0, "u8" } }) },
  [71] = {
    request = PORT_REQ,
    reply = port_table(8, { { "port.tcp_server.value", 0, "u16" }, { "port.tcp_server.value", 2, "u16" },
      { "port.tcp_server.byte", 4, "u8" } }),
  },
  [72] = {
    request = PORT_REQ,
    reply = function(c, tree)
      if c:layout(tree, TCP_CLIENT_RECORD, 4) then c:trailing(4 + 172) end
    end,
  },
  [73] = {
    request = PORT_REQ,
    reply = port_table(52, { { "port.udp.block", 0, "bytes", 48 }, { "port.udp.value", 48, "u16" } }),
  },
  [81] = {
    request = { { "ip_filter.which", 0, "u8" } },
    reply = function(c, tree)
      if not c:has(0, 4, "IP filter") then return end
      c:add(tree, f["entries"], 1, "u8")
      c:add(tree, f["ip_filter.flag"], 2, "u8")
      local n = c:entries(tree, 4, 12, nil, "ip_filter.entry", "Entry")
      c:trailing(4 + 12 * n)
    end,
  },
  [82] = { request = {}, reply = { { "alert.value", 0, "u16" }, { "alert.value", 2, "u16" }, { "alert.value", 4, "u16" } } },
  [83] = { request = { { "port", 0, "u32" } }, reply = port_table(4, "port_alert.entry") },
  [98] = { request = DIO_REQ, reply = { { "dio.bits", 3, "u8" } } },
  [99] = { request = DIO_REQ, reply = { { "dio.bits", 3, "u8" } } },
  [100] = { request = {}, reply = { { "cmd_state.value", 0, "u32" }, { "cmd_state.value", 4, "u32" } } },
  [101] = { request = {}, reply = { { "modem", 0, "u8" } } },
  [102] = { request = {}, reply = { { "dio.port", 0, "u32" } } },
  [113] = { request = PORT_REQ, reply = port_table(12, "ppp.status.entry") },
  [114] = { request = PORT_REQ, reply = port_table(16, "ppp.statistics.entry") },
  [115] = {
    request = {},
    reply = function(c, tree)
      if not c:has(0, 4, "routing table") then return end
      c:add(tree, f["routing.count"], 1, "u8")
      local n = c:entries(tree, 4, 20, nil, "routing.entry", "Route")
      c:trailing(4 + 20 * n)
    end,
  },
}

-- Minimum request payload sizes where a request carries more than its
-- layout shows (zero bytes the device ignores).
local QUERY_REQ_SIZE = { [66] = 2, [113] = 4, [114] = 4, [115] = 4 }

-- Configuration payloads, offsets from the first byte after the 4-byte
-- frame header. request/reply as for queries.
local MASKED_TEXT = { -- commands 17 and 10
  { "nonce", 0, "bytes", 4 }, { "masked", 4, "bytes", 16 }, { "digest_nonce", 20, "bytes", 4 },
  { "digest", 24, "bytes", 16 },
}
local MAIL_ACCOUNT = { { "nonce", 0, "bytes", 4 }, { "mail.user", 4, "text", 16 }, { "masked", 20, "bytes", 16 } }
local PORT_VALUE = function(key) return { { "port", 0, "u8" }, { key, 1, "u8" } } end

local function auth_table(c, tree)
  if not c:has(0, 8, "authentication table") then return end
  local n = c:u8(0)
  c:add(tree, f["ppp.auth.count"], 0, "u8")
  c:add(tree, f["nonce"], 4, "bytes", 4)
  if n > 16 then
    c:malformed(string.format("%d entries, the table has room for 16", n))
    n = 16
  end
  for i = 0, n - 1 do
    if not c:has(8 + 20 * i, 20, "name") or not c:has(328 + 20 * i, 20, "secret") then return end
    local sub = tree:add(c:range(8 + 20 * i, 20), string.format("Entry %d", i + 1))
    c:add(sub, f["ppp.auth.name"], 8 + 20 * i, "text", 20)
    c:add(sub, f["masked"], 328 + 20 * i, "bytes", 20)
  end
end

local CONFIG = {
  [0] = { request = {}, reply = { { "challenge", 0, "bytes", 4 } } },
  [1] = { request = { { "credential", 0, "bytes", 16 } }, reply = {} },
  [2] = { request = { { "restart.mode", 0, "u8" } }, reply = {}, request_size = 2 },
  [9] = { request = { { "user_ap.value", 0, "u8" } }, reply = {} },
  [10] = { request = MASKED_TEXT, reply = {} },
  [14] = { request = {}, reply = {} },
  [15] = { request = { { "sdk_dev_flag", 0, "u8" } }, reply = {} },
  [16] = { request = { { "name", 0, "text", 40 } }, reply = {} },
  [17] = { request = MASKED_TEXT, reply = {} },
  [18] = { request = { { "watchdog", 0, "u8" } }, reply = {} },
  [19] = { request = { { "debug", 0, "u8" } }, reply = {} },
  [23] = { request = {}, reply = {} },
  [24] = {
    request = { { "firmware.address", 0, "ip", nil, "First address" }, { "firmware.value", 4, "u32", nil, "First value" },
      { "firmware.value", 8, "u32", nil, "Second value" }, { "firmware.address", 12, "ip", nil, "Second address" },
      { "firmware.mode", 16, "u8" } },
    reply = {},
  },
  [25] = { request = { { "console", 0, "u8" } }, reply = {} },
  [26] = { request = function(c, tree) time_record(c, tree, 0) end, reply = {}, request_size = 16 },
  [27] = { request = { { "time_server", 0, "text", 40 } }, reply = {} },
  [28] = { request = { { "time_zone.offset", 0, "i32" }, { "time_zone.index", 4, "i32" } }, reply = {} },
  [29] = { request = { { "bank", 0, "u8" } }, reply = {} },
  [33] = { request = { { "ip", 0, "ip" }, { "selector", 4, "u16" } }, reply = {} },
  [34] = { request = { { "netmask", 0, "ip" }, { "selector", 4, "u16" } }, reply = {} },
  [35] = { request = { { "gateway", 0, "ip" }, { "selector", 4, "u16" } }, reply = {} },
  [36] = { request = { { "selector", 0, "u16" }, { "ip_config", 2, "u8" } }, reply = {} },
  [37] = {
    request = { { "selector", 0, "u16" }, { "ip_location.text", 4, "text", 40 }, { "ip_location.value", 44, "u16" },
      { "ip_location.value", 46, "u16" } },
    reply = {},
  },
  [39] = { request = { { "selector", 0, "u16" }, { "dns1", 4, "ip" }, { "dns2", 8, "ip" } }, reply = {} },
  [40] = { request = SNMP, reply = {}, request_size = 164 },
  [41] = { request = MAIL_ALERT, reply = {} },
  [42] = { request = { { "phy.mode", 0, "bytes", 2 } }, reply = {} },
  [49] = {
    request = { { "port", 0, "u8" }, { "serial.ioctl.byte", 1, "u8" }, { "serial.ioctl.byte", 2, "u8" },
      { "serial.ioctl.byte", 3, "u8" } },
    reply = {},
  },
  [50] = { request = PORT_VALUE("serial.fifo"), reply = {} },
  [52] = { request = PORT_VALUE("serial.interface"), reply = {} },
  [55] = { request = { { "port", 0, "u8" }, { "serial.name", 4, "text", 16 } }, reply = {} },
  [65] = { request = PORT_VALUE("port.op_mode"), reply = {}, request_size = 4 },
  [66] = {
    request = { { "port", 0, "u8" }, { "port.packing.byte", 1, "u8" }, { "port.packing.byte", 2, "u8" },
      { "port.packing.byte", 3, "u8" }, { "port.packing.value", 4, "u32" } },
    reply = {},
  },
  [68] = { request = { { "port", 0, "u8" }, { "port.inactivity", 4, "u32" } }, reply = {} },
  [69] = { request = { { "port", 0, "u8" }, { "port.tcp_alive", 4, "u32" } }, reply = {} },
  [70] = { request = PORT_VALUE("port.driver_mode"), reply = {} },
  [71] = {
    request = { { "port", 0, "u8" }, { "port.tcp_server.value", 4, "u16" }, { "port.tcp_server.value", 6, "u16" },
      { "port.tcp_server.byte", 8, "u8" } },
    reply = {},
  },
  [72] = {
    request = function(c, tree)
      if not c:layout(tree, { { "port", 0, "u8" }, { "port.tcp_client.byte", 1, "u8" } }) then return end
      local spec = {}
      for i = 0, 3 do spec[#spec + 1] = { "port.tcp_client.text", 4 + 40 * i, "text", 40 } end
      for i = 0, 3 do spec[#spec + 1] = { "port.tcp_client.value", 164 + 2 * i, "u16" } end
      c:layout(tree, spec)
    end,
    reply = {},
    request_size = 172,
  },
  [73] = {
    request = { { "port", 0, "u8" }, { "port.udp.block", 4, "bytes", 48 }, { "port.udp.value", 52, "u16" } },
    reply = {},
  },
  [81] = {
    request = { { "ip_filter.mode", 0, "u8" }, { "ip_filter.number", 1, "u8" }, { "ip_filter.entry", 4, "bytes", 12 } },
    reply = {},
  },
  [82] = { request = { { "alert.value", 0, "u16" }, { "alert.value", 2, "u16" }, { "alert.value", 4, "u16" } },
    reply = {}, request_size = 8 },
  [83] = { request = { { "port", 0, "u8" }, { "port_alert.entry", 4, "bytes", 3 } }, reply = {}, request_size = 8 },
  [84] = { request = {}, reply = {} },
  [96] = { request = MAIL_ACCOUNT, reply = {} },
  [97] = { request = {}, reply = MAIL_ACCOUNT },
  [98] = { request = { { "dio.multi", 0, "u8" }, { "dio.first", 1, "u8" }, { "dio.count", 2, "u8" },
    { "dio.bits", 3, "u8" } }, reply = {} },
  [99] = { request = { { "dio.multi", 0, "u8" }, { "dio.first", 1, "u8" }, { "dio.count", 2, "u8" },
    { "dio.bits", 3, "u8" } }, reply = {} },
  [100] = { request = { { "cmd_state.value", 0, "u32" }, { "cmd_state.value", 4, "u32" } }, reply = {} },
  [101] = { request = { { "modem", 0, "u8" } }, reply = {} },
  [102] = { request = { { "dio.port", 0, "u32" } }, reply = {} },
  [113] = {
    request = function(c, tree)
      if c:layout(tree, { { "port", 0, "u8" }, { "nonce", 4, "bytes", 4 } }) then c:layout(tree, PPP_RECORD, 8) end
    end,
    reply = {},
    request_size = 176,
  },
  [114] = {
    request = { { "port", 0, "u8" } },
    reply = function(c, tree)
      if c:layout(tree, { { "ppp.ports", 2, "u8" }, { "nonce", 4, "bytes", 4 } }) then c:layout(tree, PPP_RECORD, 8) end
    end,
    request_size = 4,
    reply_size = 176,
  },
  [115] = { request = auth_table, reply = {}, request_size = 648 },
  [116] = { request = {}, reply = auth_table, reply_size = 648 },
}

-- Runs a layout or a function over the payload, then checks for extra bytes.
local function run_layout(c, tree, spec, size)
  if type(spec) == "function" then
    spec(c, tree)
    if size then c:trailing(size) end
    return
  end
  if c:layout(tree, spec) then
    local used = size or 0
    for _, s in ipairs(spec) do
      local e = s[2] + (SIZES[s[3]] or s[4])
      if e > used then used = e end
    end
    c:trailing(used)
  end
end

-- Query protocol ------------------------------------------------------------

local function identity(c, tree, o)
  c:add(tree, f["product"], o, "u32")
  c:add(tree, f["model"], o + 4, "u16")
  c:add(tree, f["mac"], o + 6, "mac")
end

local function dissect_query(tvb, pinfo, root)
  local len = tvb:len()
  local tree = root:add(darv, tvb(), "darv query protocol")
  pinfo.cols.protocol = "DARV"
  -- The header is read with payload offsets from the datagram start.
  local c = new_ctx(tvb, tree, 0, len, pinfo)
  if not c:has(0, 8, "query header") then
    pinfo.cols.info = "query, malformed"
    return len
  end
  local code_byte = c:u8(0)
  local reply = code_byte >= 0x80
  local code = code_byte % 0x80
  local name = QUERY_NAMES[code]
  local hdr = tree:add(tvb(0, math.min(len, (code == 1 and not reply) and 8 or 20)), "Header")
  hdr:add(f["cmd"], tvb(0, 1), name or string.format("unknown-%d", code))
  hdr:add(f["code"], tvb(0, 1), code)
  hdr:add(f["reply"], tvb(0, 1), reply)
  local st = c:u8(1)
  local st_item = hdr:add(f["status"], tvb(1, 1), st)
  local length = tvb(2, 2):uint()
  local len_item = hdr:add(f["length"], tvb(2, 2), length)
  hdr:add(f["seq"], tvb(4, 4), tvb(4, 4):uint())
  local what = (name or string.format("unknown command %d", code)) .. (reply and " reply" or " request")
  pinfo.cols.info = what
  tree:append_text(", " .. what)
  if not name then tree:add_proto_expert_info(ef_unknown, string.format("query command %d is not known", code)) end
  if reply and st ~= 0 then st_item:append_text(" (not 0: the library ignores this reply)") end
  -- The length field gives the whole datagram; fewer bytes mean it was cut.
  if length > len then
    len_item:append_text(string.format(" (the datagram has %d)", len))
    c:malformed(string.format("length field says %d bytes, the datagram has %d", length, len))
  elseif length < len and not (reply and code == 1) then
    len_item:append_text(string.format(" (the datagram has %d)", len))
    tree:add_proto_expert_info(ef_trailing, string.format("%d bytes beyond the length field", len - length))
  end

  if code == 1 and not reply then
    -- Search request: the devices already found, 12 bytes each.
    local n = math.floor((len - 8) / 12)
    pinfo.cols.info:append(string.format(", %d known", n))
    tree:add(f["known"], tvb(2, 2), n):set_generated()
    for i = 0, n - 1 do
      local sub = tree:add(tvb(8 + 12 * i, 12), string.format("Known device %d", i + 1))
      identity(c, sub, 8 + 12 * i)
    end
    if (len - 8) % 12 ~= 0 then c:malformed("search request: a partial device entry") end
    return len
  end

  if not c:has(0, 20, "query header") then return len end
  identity(c, hdr, 8)
  local p = new_ctx(tvb, tree, 20, math.min(len, math.max(length, 20)), pinfo)
  if c.bad then p.bad = true end
  if code == 1 then
    if p:add(tree, f["device_ip"], 0, "ip") then
      pinfo.cols.info:append(", " .. tostring(tvb(20, 4):ipv4()))
    end
    return len
  end
  local def = QUERY[code]
  if not def then
    if len > 20 then tree:add(f["payload"], tvb(20, len - 20)) end
    return len
  end
  if reply then
    run_layout(p, tree, def.reply)
  else
    run_layout(p, tree, def.request, QUERY_REQ_SIZE[code])
  end
  return len
end

-- IP location reports -------------------------------------------------------

local REPORT_WIDTH = { [2] = 2, [3] = 6, [4] = 4, [5] = 4, [6] = 2, [9] = 4 }
local REPORT_FIELD = { [2] = "report.model", [3] = "report.mac", [4] = "report.ip", [5] = "report.value5",
  [6] = "report.value6", [9] = "report.product" }
local REPORT_KIND = { [2] = "u16", [3] = "mac", [4] = "ip", [5] = "u32", [6] = "u16", [9] = "u32" }

local function dissect_report(tvb, pinfo, root)
  local len = tvb:len()
  pinfo.cols.protocol = "DARV"
  pinfo.cols.info = "IP location report"
  local tree = root:add(darv, tvb(), "darv IP location report")
  local c = new_ctx(tvb, tree, 0, len, pinfo)
  tree:add(f["cmd"], tvb(0, math.min(len, 4)), REPORT_NAME):set_generated()
  if not c:has(0, 4, "magic") then return len end
  tree:add(f["report.magic"], tvb(0, 4), printable(tvb(0, 4):raw()))
  if tvb(0, 4):raw() ~= "KIVO" then
    c:malformed("the magic is not KIVO: the library drops this datagram")
    return len
  end
  if len > 128 then
    tree:add_proto_expert_info(ef_trailing, string.format("%d bytes: the library receives at most 128", len))
  end
  local o = 4
  local index = 0
  while o < len do
    index = index + 1
    if o + 2 > len then
      c:malformed("item without its length byte")
      break
    end
    local typ, ilen = tvb(o, 1):uint(), tvb(o + 1, 1):uint()
    local avail = math.min(ilen, len - o - 2)
    local sub = tree:add(tvb(o, 2 + avail), string.format("Item %d", index))
    sub:add(f["report.type"], tvb(o, 1), typ)
    sub:add(f["report.length"], tvb(o + 1, 1), ilen)
    if o + 2 + ilen > len then
      c:malformed(string.format("item %d: its value runs %d bytes past the datagram", index, o + 2 + ilen - len))
    end
    local v = o + 2
    if typ == 1 then
      if avail > 0 then
        local text = printable(tvb(v, avail):raw())
        sub:add(f["report.text"], tvb(v, avail), text)
        sub:append_text(": \"" .. text .. "\"")
      end
      if ilen > 40 then sub:add_proto_expert_info(ef_trailing, "text longer than the 40 bytes of the record field") end
    elseif REPORT_WIDTH[typ] then
      local w = REPORT_WIDTH[typ]
      if ilen < w then
        sub:add_proto_expert_info(ef_trailing, string.format("length byte %d, the field is %d bytes", ilen, w))
      end
      local ic = new_ctx(tvb, tree, v, len, pinfo)
      ic.bad = c.bad
      local item = ic:add(sub, f[REPORT_FIELD[typ]], 0, REPORT_KIND[typ])
      c.bad = c.bad or ic.bad
      if item and typ == 4 then sub:append_text(": " .. tostring(tvb(v, 4):ipv4())) end
    elseif avail > 0 then
      sub:add(f["report.value"], tvb(v, avail))
    end
    o = o + 2 + ilen
  end
  return len
end

-- Configuration protocol ----------------------------------------------------

-- Per TCP connection, per direction: how many raw bytes of a transfer are
-- still to come, and the transfer under way. The state a frame starts with is
-- kept, so that a frame dissected again (a click in the GUI, a second pass)
-- shows what it showed the first time.
local connections = {}
local snapshots = {}

local function copy_state(s)
  return {
    to_dev = { left = s.to_dev.left, total = s.to_dev.total, code = s.to_dev.code },
    to_host = { left = s.to_host.left, total = s.to_host.total, code = s.to_host.code },
    xfer = s.xfer and { code = s.xfer.code, phase = s.xfer.phase } or nil,
  }
end

local function new_state()
  return { to_dev = { left = 0, total = 0 }, to_host = { left = 0, total = 0 }, xfer = nil }
end

function darv.init()
  connections = {}
  snapshots = {}
end

local function connection_key(pinfo, to_dev)
  if to_dev then
    return tostring(pinfo.src) .. ":" .. pinfo.src_port .. ">" .. tostring(pinfo.dst) .. ":" .. pinfo.dst_port
  end
  return tostring(pinfo.dst) .. ":" .. pinfo.dst_port .. ">" .. tostring(pinfo.src) .. ":" .. pinfo.src_port
end

local UPLOAD_WITH_START_REPLY = { [4] = true, [5] = true, [6] = true, [8] = true }
local UPLOAD_AT_ONCE = { [11] = true, [30] = true }
local DOWNLOAD = { [12] = true, [13] = true, [21] = true }

-- Raw transfer bytes: counted, not dissected.
local function dissect_data(tvb, pinfo, root, offset, n, dir)
  local name = CONFIG_NAMES[dir.code] or string.format("unknown-%d", dir.code or 0)
  local tree = root:add(darv, tvb(offset, n), string.format("darv transfer data, %d bytes of %s", n, name))
  tree:add(f["transfer"], tvb(offset, n), name)
  tree:add(f["data.length"], tvb(offset, n), n)
  tree:add(f["data.offset"], tvb(offset, n), dir.total - dir.left):set_generated()
  tree:add(f["data.total"], tvb(offset, n), dir.total):set_generated()
  tree:add(f["data"], tvb(offset, n))
  pinfo.cols.info:append(string.format(" [%s data %d bytes]", name, n))
end

local function dissect_frame(tvb, pinfo, root, offset, plen, to_dev, s)
  local total = 4 + plen
  local tree = root:add(darv, tvb(offset, total), "darv configuration protocol")
  local code = tvb(offset, 1):uint()
  local status = tvb(offset + 1, 1):uint()
  local name = CONFIG_NAMES[code]
  tree:add(f["cmd"], tvb(offset, 1), name or string.format("unknown-%d", code))
  tree:add(f["code"], tvb(offset, 1), code)
  tree:add(f["reply"], tvb(offset, 1), not to_dev)
  local st_item = tree:add(f["status"], tvb(offset + 1, 1), status)
  local meaning = config_status_meaning(code, status, to_dev)
  tree:add(f["status.meaning"], tvb(offset + 1, 1), meaning)
  st_item:append_text(" (" .. meaning .. ")")
  tree:add(f["length"], tvb(offset + 2, 2), plen)
  local what = (name or string.format("unknown command %d", code)) .. (to_dev and " request" or " reply")
  local c = new_ctx(tvb, tree, offset + 4, offset + total, pinfo)
  if not name then tree:add_proto_expert_info(ef_unknown, string.format("configuration command %d is not known", code)) end
  if not to_dev and meaning ~= "accepted" then
    tree:add_proto_expert_info(ef_refused, string.format("%s: %s (status %d)", name or code, meaning, status))
  end

  local phase
  local x = s.xfer
  if to_dev then
    if UPLOAD_WITH_START_REPLY[code] or UPLOAD_AT_ONCE[code] then
      phase = "start"
      if c:add(tree, f["count"], 0, "u32be") then
        local n = c:u32be(0)
        s.to_dev = { left = n, total = n, code = code }
        s.xfer = { code = code, phase = UPLOAD_AT_ONCE[code] and "data" or "start" }
        what = what .. string.format(", %d bytes follow", n)
        c:trailing(4)
      end
    elseif code == 20 then
      phase = "start"
      if c:layout(tree, { { "count", 0, "u32be" }, { "bank", 4, "u32" } }) then
        local n = c:u32be(0)
        s.to_dev = { left = n, total = n, code = code }
        s.xfer = { code = code, phase = "data" }
        what = what .. string.format(", bank %d, %d bytes follow", tvb(offset + 8, 4):le_uint(), n)
        c:trailing(8)
      end
    elseif code == 21 then
      run_layout(c, tree, { { "bank", 0, "u32" }, { "bank.offset", 4, "u32" }, { "bank.length", 8, "u32be" } })
    elseif DOWNLOAD[code] then
      c:trailing(0)
    else
      local def = CONFIG[code]
      if def then run_layout(c, tree, def.request, def.request_size)
      elseif plen > 0 then tree:add(f["payload"], tvb(offset + 4, plen)) end
    end
  else
    if x and x.code == code and (UPLOAD_WITH_START_REPLY[code] or UPLOAD_AT_ONCE[code] or code == 20) then
      if x.phase == "start" then
        phase = "start reply"
        if meaning == "accepted" then
          x.phase = "data"
        else -- no data will follow
          s.to_dev = { left = 0, total = 0 }
          s.xfer = nil
        end
      else
        phase = "verdict"
        s.to_dev = { left = 0, total = 0 }
        s.xfer = nil
      end
      c:trailing(0)
    elseif DOWNLOAD[code] then
      if plen > 0 then
        phase = "start reply"
        if c:add(tree, f["count"], 0, "u32be") then
          local n = c:u32be(0)
          if status == 0 or status == 1 then
            s.to_host = { left = n, total = n, code = code }
            what = what .. string.format(", %d bytes follow", n)
          end
          c:trailing(4)
        end
      end
    else
      local def = CONFIG[code]
      if def then run_layout(c, tree, def.reply, def.reply_size)
      elseif plen > 0 then tree:add(f["payload"], tvb(offset + 4, plen)) end
    end
  end
  if phase then
    tree:add(f["phase"], tvb(offset, total), phase):set_generated()
    what = what .. " (" .. phase .. ")"
  end
  tree:append_text(", " .. what)
  pinfo.cols.info:append(" [" .. what .. "]")
end

local function dissect_config(tvb, pinfo, root)
  pinfo.cols.protocol = "DARV"
  local to_dev = pinfo.dst_port == darv.prefs.config_port
  local key = connection_key(pinfo, to_dev)
  local snap_key = pinfo.number .. ":" .. tvb:len() .. ":" .. tostring(to_dev)
  local s
  if not pinfo.visited then
    s = connections[key]
    if not s then
      s = new_state()
      connections[key] = s
    end
    snapshots[snap_key] = copy_state(s)
  else
    local snap = snapshots[snap_key]
    s = snap and copy_state(snap) or new_state()
  end
  pinfo.cols.info = to_dev and "to device" or "to host"

  local len = tvb:len()
  local offset = 0
  while offset < len do
    local dir = to_dev and s.to_dev or s.to_host
    if dir.left > 0 then
      local n = math.min(dir.left, len - offset)
      dissect_data(tvb, pinfo, root, offset, n, dir)
      dir.left = dir.left - n
      offset = offset + n
    else
      local rest = len - offset
      local need = 4
      if rest >= 4 then need = 4 + tvb(offset + 2, 2):uint() end
      if rest < need then
        if pinfo.can_desegment > 0 then
          -- Without the header the length is unknown: the next segment
          -- whole (asking for the missing header bytes alone would make TCP
          -- reassemble twice in one frame, which a second pass does not
          -- repeat). The whole buffer counts as taken: 0 would mean "not ours".
          pinfo.desegment_offset = offset
          pinfo.desegment_len = rest < 4 and DESEGMENT_ONE_MORE_SEGMENT or need - rest
          return len
        end
        local tree = root:add(darv, tvb(offset, rest), "darv configuration protocol, incomplete frame")
        tree:add_proto_expert_info(ef_malformed, string.format("frame of %d bytes, %d present", need, rest))
        pinfo.cols.info:append(" [incomplete frame]")
        return len
      end
      dissect_frame(tvb, pinfo, root, offset, need - 4, to_dev, s)
      offset = offset + need
    end
  end
  return len
end

-- Entry points --------------------------------------------------------------

local function guarded(fn, tvb, pinfo, root)
  local ok, result = pcall(fn, tvb, pinfo, root)
  if ok then return result end
  local item = root:add(darv, tvb(), "darv")
  item:add_proto_expert_info(ef_bug, "dissector fault: " .. tostring(result))
  return tvb:len()
end

function darv.dissector(tvb, pinfo, root)
  if tvb:len() == 0 then return 0 end
  if pinfo.port_type == 2 then return guarded(dissect_config, tvb, pinfo, root) end
  local query_port = darv.prefs.query_port
  local is_query = pinfo.src_port == query_port or pinfo.dst_port == query_port
  if not is_query or (tvb:len() >= 4 and tvb(0, 4):raw() == "KIVO") then
    return guarded(dissect_report, tvb, pinfo, root)
  end
  return guarded(dissect_query, tvb, pinfo, root)
end

-- Reports sent to any other port are still recognised by their magic.
local function heuristic(tvb, pinfo, root)
  if tvb:len() < 4 or tvb(0, 4):raw() ~= "KIVO" then return false end
  guarded(dissect_report, tvb, pinfo, root)
  return true
end

local registered = {}
local function register_ports()
  local udp, tcp = DissectorTable.get("udp.port"), DissectorTable.get("tcp.port")
  if registered.query then udp:remove(registered.query, darv) end
  if registered.report and registered.report ~= 0 then udp:remove(registered.report, darv) end
  if registered.config then tcp:remove(registered.config, darv) end
  registered = { query = darv.prefs.query_port, report = darv.prefs.report_port, config = darv.prefs.config_port }
  udp:add(registered.query, darv)
  if registered.report ~= 0 then udp:add(registered.report, darv) end
  tcp:add(registered.config, darv)
end

function darv.prefs_changed()
  register_ports()
end

register_ports()
darv:register_heuristic("udp", heuristic)
