/* Hand-written C clients on the library and its settings model, the
 * baselines of the Python and darvctl benchmarks (bench/README.md):
 *
 *   darv_bench_clients model-get ADDRESS N
 *       N reads of "name" through darv_model_get() on one handle; prints
 *       "per_call_us MEAN MEDIAN".
 *   darv_bench_clients threads FIRST COUNT THREADS GETS
 *       COUNT devices on consecutive addresses from FIRST, their records
 *       completed first (not timed); then THREADS threads take them in
 *       turn: attach, GETS reads of "name", detach. Prints "wall_ms MS".
 *   darv_bench_clients info ADDRESS
 *       What `darvctl info` shows, in the fewest queries the protocol
 *       allows: the record, every device key through the model, the
 *       ports' names once (the count), each port table with one port-0
 *       query, TCP client mode port by port. Prints "queries_done N". */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "darv.h"
#include "darv_model.h"

/* Microseconds on the monotonic clock, which setting the system time does not move. Only the
   difference of two readings means anything; 2 s and 500000 ns read as 2000500. */
static double NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int ParseIp(const char *text, uint32_t *host) {
  /* All four numbers must convert, else the result is 0 and *host stays untouched. Success is 1
     here, unlike the modes below, where 0 is success. */
  unsigned o[4];
  if (sscanf(text, "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]) != 4) return 0;
  *host = (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
  return 1;
}

/* A record for the address (host order), completed from the device. */
static int Record(uint32_t host, DSINFO *record) {
  unsigned char b[4] = {(unsigned char)(host >> 24), (unsigned char)(host >> 16), (unsigned char)(host >> 8),
                        (unsigned char)host};
  int handle = -1, rc;
  memset(record, 0, sizeof *record);
  memcpy(&record->deviceAddress, b, 4);
  memcpy(&record->targetAddress, b, 4);
  record->flags = DSC_FLAG_DIRECT;
  /* The sparse record is enough for a first handle, through which the device supplies the rest.
     That handle is detached whether or not the query worked; callers attach again with the
     completed record. */
  if (dsc_Attach(record, &handle) != DSC_OK) return DSC_EFAIL;
  rc = dsc_GetDSINFO(handle, record);
  dsc_Detach(handle);
  return rc;
}

static int GetName(int handle) {
  char out[256];
  size_t needed = 0;
  return darv_model_get(handle, "name", 0, DARV_MODEL_DEFAULT_SELECTOR, out, sizeof out, &needed);
}

static int Compare(const void *a, const void *b) {
  /* Compared, not subtracted: a difference below 1 us would be cut to 0 in the int that qsort
     reads. */
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static int ModelGet(const char *address, int n) {
  uint32_t host;
  DSINFO record;
  int handle = -1, i;
  double *t, sum = 0;
  /* Record() needs the parsed host, so the order counts. An n below 1, which is also what atoi
     makes of plain words, is turned away before it sizes the array and divides the sum. */
  if (!ParseIp(address, &host) || n < 1 || Record(host, &record) != DSC_OK) return 1;
  if (dsc_Attach(&record, &handle) != DSC_OK) return 1;
  t = calloc((size_t)n, sizeof *t);
  if (t == NULL) return 1;
  for (i = 0; i < 20; ++i) GetName(handle); /* warm-up */
  for (i = 0; i < n; ++i) {
    double t0 = NowUs();
    if (GetName(handle) != DSC_OK) return 1;
    t[i] = NowUs() - t0;
    sum += t[i];
  }
  dsc_Detach(handle);
  qsort(t, (size_t)n, sizeof *t, Compare);
  /* With t sorted, t[n / 2] is the median, the upper of the two middle values when n is even: for
     n = 4, the third. */
  printf("per_call_us %.1f %.1f\n", sum / n, t[n / 2]);
  free(t);
  return 0;
}

/* Threads() sets records, recordCount and gets before it creates the workers, which then read them
   without the lock. The workers change next, failures and firstFailure only under it. firstFailure
   has a meaning only once failures is above 0. */
static DSINFO *records;
static int recordCount, gets, failures, firstFailure;
static int next;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void *Worker(void *unused) {
  (void)unused;
  for (;;) {
    int i, handle = -1, g, rc = DSC_OK;
    pthread_mutex_lock(&lock);
    /* Drawn under the lock, an index goes to one thread only. With 3 devices and 2 threads, 0, 1
       and 2 are worked on, and 3 and 4 end the threads. */
    i = next++;
    pthread_mutex_unlock(&lock);
    if (i >= recordCount) return NULL;
    /* The caller serialises the calls that attach and detach. */
    pthread_mutex_lock(&lock);
    rc = dsc_Attach(&records[i], &handle);
    pthread_mutex_unlock(&lock);
    if (rc == DSC_OK) {
      /* The reads run outside the lock, so this is where threads overlap. A failed read ends the
         loop, but the handle is still detached. */
      for (g = 0; g < gets && rc == DSC_OK; ++g) rc = GetName(handle);
      pthread_mutex_lock(&lock);
      dsc_Detach(handle);
      pthread_mutex_unlock(&lock);
    }
    if (rc != DSC_OK) {
      pthread_mutex_lock(&lock);
      if (failures++ == 0) firstFailure = rc;
      pthread_mutex_unlock(&lock);
    }
  }
}

static int Threads(const char *first, int count, int threads, int n) {
  uint32_t host;
  pthread_t ids[64];
  int i;
  double t0;
  /* 64 is the size of ids, so a larger thread count would write past it. */
  if (!ParseIp(first, &host) || count < 1 || threads < 1 || threads > 64) return 1;
  records = calloc((size_t)count, sizeof *records);
  if (records == NULL) return 1;
  for (i = 0; i < count; ++i) {
    int rc = Record(host + (uint32_t)i, &records[i]);
    if (rc != DSC_OK) {
      fprintf(stderr, "device %d: record %d\n", i, rc);
      return 1;
    }
  }
  recordCount = count;
  gets = n;
  t0 = NowUs();
  for (i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, Worker, NULL);
  for (i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("wall_ms %.1f\n", (NowUs() - t0) / 1000);
  free(records);
  if (failures) fprintf(stderr, "%d of %d devices failed, the first with %d\n", failures, count, firstFailure);
  return failures ? 1 : 0;
}

static int Info(const char *address) {
  static const char *const deviceKeys[] = {
      "name",      "watchdog",    "debug",      "console",    "ap.status", "environment-mode",
      "ap.info",   "kernel.info", "fs.info",    "netstat",    "time",      "time-server",
      "time-zone", "ip",          "netmask",    "gateway",    "ip-config", "ip-location",
      "dns",       "snmp",        "phy.status", "interfaces", "alert",     "mail.alert",
      "ip-filter", "dio.mode",    "dio.state",  "dio.port",   "cmd-state", "modem",
      "routing"};
  static char out[65536];
  uint32_t host;
  DSINFO record;
  /* n counts queries and starts at 1 for the one made inside Record(). */
  int h = -1, ports = 0, p, n = 1, ok = 1;
  size_t needed, k;
  SerialPortNameEntry names[DSC_MAX_PORTS];
  SerialIOCtlEntry ioctl[DSC_MAX_PORTS];
  SerialDataCountEntry counts[DSC_MAX_PORTS];
  uint8_t bytes[DSC_MAX_PORTS];
  int32_t modes[DSC_MAX_PORTS];
  uint16_t words[DSC_MAX_PORTS];
  DataPackingEntry packing[DSC_MAX_PORTS];
  TCPServerModeEntry server[DSC_MAX_PORTS];
  TCPClientModeRecord client;
  UDPModeEntry udp[DSC_MAX_PORTS];
  PortAlertEntry alerts[DSC_MAX_PORTS];
  PPPStatusEntry status[DSC_MAX_PORTS];
  PPPStatisticEntry stats[DSC_MAX_PORTS];
  if (!ParseIp(address, &host) || Record(host, &record) != DSC_OK) return 1;
  if (dsc_Attach(&record, &h) != DSC_OK) return 1;
  for (k = 0; k < sizeof deviceKeys / sizeof deviceKeys[0]; ++k, ++n) {
    darv_model_get(h, deviceKeys[k], 0, DARV_MODEL_DEFAULT_SELECTOR, out, sizeof out, &needed);
  }
  /* The fill marks entries the device leaves alone. A filled name has '\0' in its last byte, an
     untouched one still 0xFF, so with 4 names returned the count below stops at ports = 4. */
  memset(names, 0xFF, sizeof names);
  ok = dsc_GetSerialPortName(h, 0, names) == DSC_OK;
  ++n;
  while (ok && ports < DSC_MAX_PORTS && names[ports].name[DSC_PORT_NAME_FIELD - 1] == '\0') ++ports;
  ok = ok && dsc_GetSerialFIFO(h, 0, 0, bytes) == DSC_OK;
  ok = ok && dsc_GetSerialInterface(h, 0, 0, bytes) == DSC_OK;
  ok = ok && dsc_GetSerialIOCtl(h, 0, 0, ioctl) == DSC_OK;
  ok = ok && dsc_GetSerialLineStatus(h, 0, bytes) == DSC_OK;
  ok = ok && dsc_GetSerialDataCount(h, 0, counts) == DSC_OK;
  ok = ok && dsc_GetOpMode(h, 0, modes) == DSC_OK;
  ok = ok && dsc_GetDataPacking(h, 0, packing) == DSC_OK;
  ok = ok && dsc_GetInactivityTime(h, 0, words) == DSC_OK;
  ok = ok && dsc_GetTCPAliveTime(h, 0, words) == DSC_OK;
  ok = ok && dsc_GetDriverMode(h, 0, bytes) == DSC_OK;
  ok = ok && dsc_GetTCPServerMode(h, 0, server) == DSC_OK;
  ok = ok && dsc_GetUDPMode(h, 0, udp) == DSC_OK;
  ok = ok && dsc_GetPortAlert(h, 0, alerts) == DSC_OK;
  ok = ok && dsc_GetPPPStatus(h, 0, status) == DSC_OK;
  ok = ok && dsc_GetPPPStatistic(h, 0, stats) == DSC_OK;
  /* One for each of the fifteen port-0 queries chained above; a query added there has to be added
     here. With 31 keys and 8 ports the total is 1 + 31 + 1 + 15 + 8 = 56. */
  n += 15;
  for (p = 1; ok && p <= ports; ++p, ++n) ok = dsc_GetTCPClientMode(h, p, &client) == DSC_OK;
  dsc_Detach(h);
  printf("queries_done %d\n", n);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "model-get") == 0) return ModelGet(argv[2], atoi(argv[3]));
  if (argc == 6 && strcmp(argv[1], "threads") == 0) {
    return Threads(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
  }
  if (argc == 3 && strcmp(argv[1], "info") == 0) return Info(argv[2]);
  fprintf(stderr, "usage: darv_bench_clients model-get ADDRESS N | threads FIRST COUNT THREADS GETS | info ADDRESS\n");
  return 2;
}
