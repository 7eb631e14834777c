"""The dashboard (darvctl serve) in headless chromium against three simulated
devices. Run by run.sh inside the test's own network namespace; each test
saves a screenshot in LOG_DIR (build/logs/) for a person to look at.

    dashboard_test.py DARVCTL DARV_SIM LOG_DIR
"""
import http.client
import ipaddress
import json
import os
import secrets
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

DARVCTL, SIM, LOGS = sys.argv[1:4]
# axe-core's script (npm, installed by scripts/test.sh); the accessibility
# test is skipped, saying so, without it.
AXE = os.environ.get("DARV_AXE", "")
# Devices of their own for the faults: one slow to answer (killed in the
# middle of a read), one slow to process an upgrade (killed in the middle).
SLOW_DEVICE = "127.0.0.20"
UPGRADE_DEVICE = "127.0.0.21"
DEVICES = ["127.0.0.2", "127.0.0.3", "127.0.0.4"]
# darv-sim --hostile: control characters, escape sequences, bytes that are no
# UTF-8 and random bytes in every text, record, table and log it serves.
HOSTILE_DEVICE = "127.0.0.5"
PASSWORD = "secret"
# The name the third device carries: markup that would run if a device text
# ever reached the page as HTML.
HOSTILE = "<img src=x onerror=window.pwned=1>"
REPORT_PORT = 4802


def escaped(value, lines=False):
    """A device text as darvctl (and the page) shows it: printable parts kept,
    bad bytes, controls, line separators and bidirectional controls as \\xNN."""
    if value is None:
        return ""
    b = bytes.fromhex(value["hex"]) if isinstance(value, dict) else value.encode()
    out, i = [], 0
    while i < len(b):
        c = b[i]
        n = 1 if c < 0x80 else 2 if 0xC2 <= c <= 0xDF else 3 if 0xE0 <= c <= 0xEF else 4 if 0xF0 <= c <= 0xF4 else 0
        try:
            if n and (len(b) < i + n or len(b[i:i + n].decode("utf-8")) != 1):
                n = 0
        except UnicodeDecodeError:
            n = 0
        if c == 0x5C:
            out.append("\\\\")
            i += 1
        elif lines and c in (0x0A, 0x09):
            out.append(chr(c))
            i += 1
        elif n == 0 or c < 0x20 or c == 0x7F:
            out.append(f"\\x{c:02x}")
            i += 1
        elif n == 2 and c == 0xC2 and b[i + 1] < 0xA0:
            out.append(f"\\x{c:02x}\\x{b[i + 1]:02x}")
            i += 2
        elif n == 3 and c == 0xE2 and ((b[i + 1] == 0x80 and 0xA8 <= b[i + 2] <= 0xAE)
                                       or (b[i + 1] == 0x81 and 0xA6 <= b[i + 2] <= 0xA9)):
            out.append("".join(f"\\x{x:02x}" for x in b[i:i + 3]))
            i += 3
        else:
            out.append(b[i:i + n].decode("utf-8"))
            i += n
    return "".join(out)


def only_loopback():
    # /proc/net/dev is the calling process's namespace (/sys may be the host's).
    with open("/proc/net/dev") as f:
        names = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return names == ["lo"]


class Dashboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not only_loopback():
            raise SystemExit("refusing to run outside a namespace with only loopback (tests/support/isolated.sh)")
        os.makedirs(LOGS, exist_ok=True)
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = cls.tmp.name
        cls.procs = []
        pw = os.path.join(tmp, "password")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        # Uploads take 5 s of device processing: long enough to abort one on a loaded machine.
        sim = subprocess.Popen([SIM, "--count", "3", "--base", DEVICES[0], "--password-file", pw,
                                "--processing-ms", "5000", "--report", f"127.0.0.1:{REPORT_PORT}",
                                "--report-ms", "500"], stdout=subprocess.PIPE, text=True)
        cls.procs.append(sim)
        hostile = subprocess.Popen([SIM, "--count", "1", "--base", HOSTILE_DEVICE, "--password-file", pw, "--hostile",
                                    "--seed", "20270101", "--report", f"127.0.0.1:{REPORT_PORT}", "--report-ms", "500"],
                                   stdout=subprocess.PIPE, text=True)
        cls.procs.append(hostile)
        cls.slow = subprocess.Popen([SIM, "--count", "1", "--base", SLOW_DEVICE, "--password-file", pw,
                                     "--delay", "250"], stdout=subprocess.PIPE, text=True)
        cls.procs.append(cls.slow)
        cls.upgrading = subprocess.Popen([SIM, "--count", "1", "--base", UPGRADE_DEVICE, "--password-file", pw,
                                          "--processing-ms", "20000"], stdout=subprocess.PIPE, text=True)
        cls.procs.append(cls.upgrading)
        for p in (sim, hostile, cls.slow, cls.upgrading):
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                line = p.stdout.readline()
                if not line or line.strip() == "ready":
                    break
        cls.ctl(["set", DEVICES[2], "name", HOSTILE])

        cls.token = secrets.token_hex(20)
        tokfile = os.path.join(tmp, "token")
        with open(tokfile, "w") as f:
            f.write(cls.token + "\n")
        to = [a for d in DEVICES + [HOSTILE_DEVICE, SLOW_DEVICE, UPGRADE_DEVICE] for a in ("--to", d)]
        serve = subprocess.Popen([DARVCTL, *to, "--upgrade-timeout", "4000", "serve", "--listen", "127.0.0.1:0",
                                  "--token-file", tokfile, "--location", f"127.0.0.1:{REPORT_PORT}"],
                                 stdout=subprocess.PIPE, stderr=open(os.path.join(LOGS, "dashboard-serve.log"), "w"),
                                 text=True)
        cls.procs.append(serve)
        cls.serve = serve
        cls.tokfile = tokfile
        cls.base = serve.stdout.readline().strip().rstrip("/")
        if not cls.base.startswith("http://127.0.0.1:"):
            raise SystemExit(f"darvctl serve printed no URL: {cls.base!r}")
        cls.host = urllib.parse.urlparse(cls.base).netloc

        options = Options()
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1280,1000", "--no-first-run", "--disable-background-networking",
                    "--disable-extensions", f"--user-data-dir={os.path.join(tmp, 'chromium')}"):
            options.add_argument(arg)
        options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.add_experimental_option("prefs", {"download.default_directory": tmp})
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.driver.set_page_load_timeout(30)
        cls.driver.get(f"{cls.base}/#token={cls.token}")
        cls.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"))
        # The device password, typed into the page as a person would.
        cls.driver.find_element(By.ID, "password").send_keys(PASSWORD)
        cls.driver.find_element(By.CSS_SELECTOR, "#password-form button[type=submit]").click()
        cls.wait(lambda d: "password set" in d.find_element(By.ID, "password-state").text)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for p in reversed(cls.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        cls.tmp.cleanup()
        # The sanitizer build reports at exit.
        with open(os.path.join(LOGS, "dashboard-serve.log")) as f:
            log = f.read()
        if "Sanitizer" in log or "runtime error" in log:
            raise AssertionError(f"darvctl serve: {log[:4000]}")

    @classmethod
    def ctl(cls, args):
        env = dict(os.environ, DARV_PASSWORD=PASSWORD)
        to = [a for d in DEVICES for a in ("--to", d)]
        r = subprocess.run([DARVCTL, *to, *args], env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError(f"darvctl {' '.join(args)}: {r.returncode} {r.stderr}")
        return r.stdout

    @classmethod
    def wait(cls, condition, seconds=20):
        # The page replaces what it redraws: an element may go stale between
        # finding it and reading it.
        return WebDriverWait(cls.driver, seconds, poll_frequency=0.05,
                             ignored_exceptions=[StaleElementReferenceException]).until(condition)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(LOGS, f"dashboard-{name}.png"))

    def request(self, method, path, headers=None, body=None):
        c = http.client.HTTPConnection(self.host, timeout=10)
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, dict(r.getheaders()), data

    def api(self, method, path, body=None):
        status, _, data = self.request(method, path, {"X-Darv-Token": self.token, "Content-Type": "application/json"},
                                       None if body is None else json.dumps(body))
        return status, json.loads(data) if data else None

    def open_section(self, name):
        self.driver.find_element(By.CSS_SELECTOR, f"nav button[data-section={name}]").click()

    def row(self, device):
        return self.driver.find_element(By.CSS_SELECTOR, f'#devices-table tr[data-device="{device}"]')

    def name_input(self):
        return self.wait(lambda d: d.find_element(By.CSS_SELECTOR, 'fieldset[data-key="name"] input'))

    def open_identity(self, device):
        self.open_section("devices")
        # The table may be redrawn (a search ending) between finding the row
        # and clicking: find and click again until the click lands.
        self.wait(lambda d: self.row(device).find_element(By.XPATH, ".//button[text()='Settings']").click() or True)
        Select(self.driver.find_element(By.ID, "device-area")).select_by_value("identity")
        self.wait(lambda d: d.find_element(By.ID, "device-fields").get_attribute("data-loaded") == f"{device} identity")
        return self.name_input()

    # ---- the tests, in this order ----

    def test_1_table_lists_three_devices(self):
        self.open_section("devices")
        rows = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#devices-table tbody tr"))
        self.assertEqual([r.get_attribute("data-device") for r in rows],
                         DEVICES + [HOSTILE_DEVICE, SLOW_DEVICE, UPGRADE_DEVICE])
        for r in rows[:3]:
            cells = [c.text for c in r.find_elements(By.TAG_NAME, "td")]
            self.assertRegex(cells[5], r"^02:00:")
            self.assertEqual(cells[6], "0x00011234")
            self.assertEqual(cells[7], "0x0102")
            self.assertEqual(cells[8], "reachable")
        # The filter keeps the rows that match, by any column.
        box = self.driver.find_element(By.ID, "devices-filter")
        def rows_shown(n):
            self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#devices-table tbody tr")) == n)
        box.send_keys("127.0.0.3")
        rows_shown(1)
        box.clear()
        box.send_keys(" ")  # an input event with an empty filter
        rows_shown(6)
        box.send_keys("no-such-device")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "#devices-table tbody").text
                  == "No device matches the filter.")
        box.clear()
        box.send_keys(" ")
        rows_shown(6)
        self.shot("devices")

    def test_2_edit_name_changes_the_device(self):
        name = self.open_identity(DEVICES[0])
        name.clear()
        name.send_keys("line-A")
        self.shot("form")
        self.driver.find_element(By.CSS_SELECTOR, "#device-form button[type=submit]").click()
        changes = self.wait(lambda d: d.find_element(By.ID, "device-review").is_displayed()
                            and d.find_element(By.ID, "device-changes"))
        self.assertIn("name: darv-sim → line-A", changes.text)
        self.driver.find_element(By.ID, "device-apply").click()
        outcome = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "#device-outcomes li.ok").text or None)
        self.assertIn("name: written, line-A", outcome)
        self.shot("form-applied")
        self.assertIn("line-A", self.ctl(["get", DEVICES[0], "name"]))

    def test_2c_port_keys_show_each_ports_value(self):
        device = DEVICES[1]
        out = json.loads(self.ctl(["get", "--json", device, "serial.name"]))
        names = {e["port"]: escaped(e["value"]) for e in out[0]["data"]["serial.name"]}
        self.assertEqual(len(names), 4)
        self.open_section("devices")
        self.wait(lambda d: self.row(device).find_element(By.XPATH, ".//button[text()='Settings']").click() or True)
        Select(self.driver.find_element(By.ID, "device-area")).select_by_value("serial")
        self.wait(lambda d: d.find_element(By.ID, "device-fields").get_attribute("data-loaded") == f"{device} serial")
        Select(self.driver.find_element(By.ID, "device-port")).select_by_value("2")
        self.wait(lambda d: names[2] in [i.get_attribute("value") for i in d.find_elements(
            By.CSS_SELECTOR, 'fieldset[data-key="serial.name"] input')])
        self.open_section("devices")
        self.wait(lambda d: self.row(device).find_element(By.XPATH, ".//button[text()='Ports']").click() or True)
        self.wait(lambda d: d.find_element(By.ID, "ports-table").get_attribute("data-device") == device, 30)
        cells = self.driver.execute_script(
            "return Array.from(document.querySelector('#ports-table tbody tr').querySelectorAll('td'), "
            "c => c.textContent)")
        self.assertEqual(cells, [names[p] for p in range(1, 5)])
        self.assertIn("Ports of ", self.driver.find_element(By.ID, "message").text)
        self.open_section("devices")

    def test_2b_import_of_an_exported_file(self):
        status, doc = self.api("GET", f"/api/devices/{DEVICES[0]}/export")
        self.assertEqual(status, 200)
        self.assertEqual(doc["settings"]["name"], "line-A")
        doc["settings"]["name"] = "from-file"
        path = os.path.join(self.tmp.name, "settings.json")
        with open(path, "w") as f:
            json.dump(doc, f)
        self.open_identity(DEVICES[0])
        self.driver.find_element(By.ID, "device-import").send_keys(path)
        changes = self.wait(lambda d: d.find_element(By.ID, "device-review").is_displayed()
                            and d.find_element(By.ID, "device-changes").text)
        self.assertEqual(changes, "name: line-A → from-file")
        self.driver.find_element(By.ID, "device-apply").click()
        outcome = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "#device-outcomes li.ok").text or None)
        self.assertIn("name: written, from-file", outcome)
        self.assertIn("from-file", self.ctl(["get", DEVICES[0], "name"]))

    def test_3_invalid_value_shows_the_models_message_and_sends_nothing(self):
        too_long = "x" * 45
        status, expected = self.api("POST", "/api/check", {"key": "name", "value": too_long})
        self.assertEqual(status, 400)
        before = self.ctl(["get", DEVICES[1], "name"])
        name = self.open_identity(DEVICES[1])
        name.clear()
        name.send_keys(too_long)
        self.driver.find_element(By.CSS_SELECTOR, "#device-form button[type=submit]").click()
        error = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, 'fieldset[data-key="name"] .field-error')
                          .text or None)
        self.assertEqual(error, expected["error"]["message"])
        self.assertEqual(name.get_attribute("aria-invalid"), "true")
        self.assertIn("nothing was sent", self.driver.find_element(By.ID, "message").text)
        self.assertFalse(self.driver.find_element(By.ID, "device-review").is_displayed())
        self.shot("invalid")
        self.assertEqual(self.ctl(["get", DEVICES[1], "name"]), before)

    def select_devices(self, devices):
        self.open_section("devices")
        self.driver.find_element(By.ID, "devices-select-none").click()
        for d in devices:
            self.wait(lambda drv: self.row(d).find_element(By.CSS_SELECTOR, "input.pick").click() or True)

    def start_upgrade(self, devices, path, kind="firmware", confirm=True):
        self.select_devices(devices)
        self.open_section("upgrades")
        before = len(self.driver.find_elements(By.CSS_SELECTOR, "#upgrade-jobs article.job"))
        self.driver.find_element(By.ID, "upgrade-file").send_keys(path)
        Select(self.driver.find_element(By.ID, "upgrade-kind")).select_by_value(kind)
        self.driver.find_element(By.CSS_SELECTOR, "#upgrade-form button[type=submit]").click()
        # The confirmation names the count, the file and the kind first.
        text = self.wait(lambda d: d.find_element(By.ID, "upgrade-confirm").is_displayed()
                         and d.find_element(By.ID, "upgrade-confirm-text").text)
        n = len(devices)
        self.assertIn(f"Upgrade {n} device{'s' if n > 1 else ''} with {os.path.basename(path)}", text)
        self.assertIn(f"({os.path.getsize(path)} bytes) as ", text)
        self.driver.find_element(By.ID, "upgrade-confirm-yes" if confirm else "upgrade-confirm-no").click()
        if not confirm:
            return None
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#upgrade-jobs article.job")) > before
                  or d.find_element(By.ID, "upgrade-notes").text)
        if len(self.driver.find_elements(By.CSS_SELECTOR, "#upgrade-jobs article.job")) == before:
            return None
        job = self.driver.find_element(By.CSS_SELECTOR, "#upgrade-jobs article.job").get_attribute("data-job")
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, f"#job-{job} tbody tr")) == len(devices))
        return job

    def job_summary(self, job):
        return self.driver.find_element(By.CSS_SELECTOR, f"#job-{job} .job-summary").text

    def upgrade_row(self, device, job=None):
        job = job or self.driver.find_element(By.CSS_SELECTOR, "#upgrade-jobs article.job").get_attribute("data-job")
        return self.driver.find_element(By.CSS_SELECTOR, f'#job-{job} tr[data-device="{device}"]')

    def test_4_upgrade_of_two_devices_and_an_abort(self):
        path = os.path.join(self.tmp.name, "firmware.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(64 * 1024))
        two = DEVICES[:2]
        # Cancelled at the confirmation: nothing starts.
        self.assertIsNone(self.start_upgrade(two, path, confirm=False))
        self.assertEqual(self.api("GET", "/api/upgrades")[1], [])
        job = self.start_upgrade(two, path)
        # Both under way (sending or device processing), then both finished.
        self.wait(lambda d: all(self.upgrade_row(x, job).get_attribute("data-state") in ("sending", "processing", "done")
                                and int(self.upgrade_row(x, job).find_element(By.CSS_SELECTOR, ".send progress")
                                        .get_attribute("value")) > 0 for x in two), 40)
        self.shot("upgrade")
        # The device's processing has a bar of its own: the transfer stays at
        # 100 % while it moves.
        self.wait(lambda d: self.upgrade_row(two[0], job).get_attribute("data-state") in ("processing", "done"), 40)
        row = self.upgrade_row(two[0], job)
        self.assertEqual(row.find_element(By.CSS_SELECTOR, ".send progress").get_attribute("value"), "100")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, f"#job-{job}").get_attribute("data-finished") == "true", 60)
        self.assertIn("2 done, 0 failed, 0 lost, 0 aborted", self.job_summary(job))
        for x in two:
            row = self.upgrade_row(x, job)
            self.assertEqual(row.get_attribute("data-state"), "done")
            self.assertEqual(row.find_element(By.CSS_SELECTOR, ".send progress").get_attribute("value"), "100")
            self.assertEqual(row.find_element(By.CSS_SELECTOR, ".process progress").get_attribute("value"), "100")
        self.shot("upgrade-done")

        # Again, aborting the second device while it processes.
        job = self.start_upgrade(two, path)
        self.wait(lambda d: self.upgrade_row(two[1], job).get_attribute("data-state") == "processing")
        self.wait(lambda d: self.upgrade_row(two[1], job).find_element(By.CSS_SELECTOR, "button.abort").click() or True)
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, f"#job-{job}").get_attribute("data-finished") == "true", 60)
        self.assertIn("1 done, 0 failed, 0 lost, 1 aborted", self.job_summary(job))
        self.assertEqual(self.upgrade_row(two[0], job).get_attribute("data-state"), "done")
        self.assertEqual(self.upgrade_row(two[1], job).get_attribute("data-state"), "aborted")
        self.shot("upgrade-aborted")

    def test_5_bad_image_stops_before_any_device(self):
        path = os.path.join(self.tmp.name, "not-an-image.bin")
        with open(path, "wb") as f:
            f.write(b"no image here")
        jobs = self.api("GET", "/api/upgrades")[1]
        self.start_upgrade(DEVICES, path, kind="image")
        # The error stays next to the form, after other messages too.
        message = self.wait(lambda d: d.find_element(By.ID, "upgrade-notes").text or None)
        self.assertIn("no device was touched", message)
        self.assertIn("*FRM", message)
        self.open_section("devices")
        self.open_section("upgrades")
        self.assertIn("*FRM", self.driver.find_element(By.ID, "upgrade-notes").text)
        self.assertEqual(self.api("GET", "/api/upgrades")[1], jobs)
        self.driver.find_element(By.CSS_SELECTOR, "#upgrade-notes button").click()
        self.assertEqual(self.driver.find_element(By.ID, "upgrade-notes").text, "")

    def test_6_hostile_device_texts_are_shown_not_run(self):
        self.open_section("devices")
        cell = self.row(DEVICES[2]).find_element(By.CSS_SELECTOR, "td.device-name")
        self.assertEqual(cell.text, HOSTILE)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "img"), [])
        self.assertTrue(self.driver.execute_script("return window.pwned === undefined"))
        # ... and in the form and the choice lists.
        name = self.open_identity(DEVICES[2])
        self.assertEqual(name.get_attribute("value"), HOSTILE)
        option = self.driver.find_element(By.CSS_SELECTOR, f'#device-choice option[value="{DEVICES[2]}"]')
        self.assertEqual(option.text, f"{HOSTILE} ({DEVICES[2]})")
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "img"), [])
        self.assertTrue(self.driver.execute_script("return window.pwned === undefined"))
        self.open_section("devices")
        self.shot("hostile")

    def test_6b_hostile_simulated_device_in_every_view(self):
        def clean():
            self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "img, iframe, object, embed"), [])
            self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "script")), 1)
            self.assertTrue(self.driver.execute_script("return window.pwned === undefined"))
            severe = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"
                      and "favicon" not in e["message"] and " 40" not in e["message"] and " 50" not in e["message"]]
            self.assertEqual(severe, [])

        status, rows = self.api("GET", "/api/devices")
        row = next(r for r in rows if r["id"] == HOSTILE_DEVICE)
        self.open_section("devices")
        cell = self.row(HOSTILE_DEVICE).find_element(By.CSS_SELECTOR, "td.device-name")
        expected = escaped(row["name"]) if "name" in row else "-"
        self.assertEqual(cell.get_attribute("textContent"), expected)
        clean()
        self.wait(lambda d: self.row(HOSTILE_DEVICE).find_element(By.XPATH, ".//button[text()='Settings']").click() or True)
        for area in [o.get_attribute("value") for o in
                     self.driver.find_elements(By.CSS_SELECTOR, "#device-area option")]:
            with self.subTest(area=area):
                Select(self.driver.find_element(By.ID, "device-area")).select_by_value(area)
                self.wait(lambda d: d.find_element(By.ID, "device-fields").get_attribute("data-loaded")
                          == f"{HOSTILE_DEVICE} {area}" or d.find_element(By.ID, "device-notes").text)
                clean()
                # No raw control or bidirectional character reaches the page.
                text = self.driver.find_element(By.ID, "device-fields").get_attribute("textContent")
                self.assertFalse(any(ord(ch) < 0x20 and ch not in "\n\t" or 0x7F <= ord(ch) < 0xA0
                                     or 0x2028 <= ord(ch) <= 0x202E or 0x2066 <= ord(ch) <= 0x2069 for ch in text),
                                 area)
        self.shot("hostile-form")
        self.open_section("devices")
        self.wait(lambda d: self.row(HOSTILE_DEVICE).find_element(By.XPATH, ".//button[text()='Log']").click() or True)
        self.wait(lambda d: d.find_element(By.ID, "log-text").get_attribute("data-device") == HOSTILE_DEVICE
                  or d.find_element(By.ID, "log-notes").text)
        clean()
        self.shot("hostile-log")

    def test_7_location_reports_and_log(self):
        self.open_section("location")
        def shown(d, table):
            return d.execute_script(
                f"return [...document.querySelectorAll('#{table} tbody tr')].filter(r => r.cells.length > 2)"
                ".map(r => r.cells[2].textContent)")
        # Every device that ever reported, once, in the latest view (a device
        # upgraded earlier may report no more and leave the live feed).
        self.wait(lambda d: set(DEVICES) <= set(shown(d, "location-latest")), 40)
        latest = shown(self.driver, "location-latest")
        self.assertEqual(len(latest), len(set(latest)))
        self.wait(lambda d: len(shown(d, "location-table")) > len(latest))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "img"), [])
        self.shot("location")
        self.open_section("devices")
        self.wait(lambda d: self.row(DEVICES[0]).find_element(By.XPATH, ".//button[text()='Log']").click() or True)
        self.wait(lambda d: d.find_element(By.ID, "log-text").get_attribute("data-device") == DEVICES[0])
        status, log = self.api("GET", f"/api/devices/{DEVICES[0]}/log")
        self.assertEqual(status, 200)
        shown = self.driver.find_element(By.ID, "log-text").get_attribute("textContent")
        self.assertEqual(shown, escaped(log["log"], lines=True) if log["bytes"] else "(the log is empty)")
        # The download goes through the header too: the file arrives.
        self.driver.find_element(By.ID, "log-download").click()
        path = os.path.join(self.tmp.name, f"log-{DEVICES[0]}.txt")
        self.wait(lambda d: os.path.exists(path))
        self.shot("log")

    def test_7b_eight_tabs_share_one_event_stream(self):
        # A browser opens at most six connections per host: with a stream per
        # tab the seventh and eighth would load nothing.
        first = self.driver.current_window_handle
        tabs = [first]
        try:
            for _ in range(7):
                self.driver.switch_to.new_window("tab")
                self.driver.get(f"{self.base}/#token={self.token}")
                tabs.append(self.driver.current_window_handle)
            for tab in tabs:
                self.driver.switch_to.window(tab)
                self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), 60)
                self.assertEqual(self.driver.execute_script("return document.body.dataset.stream"), "shared")
                self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#devices-table tbody tr[data-device]"))
                          == 6, 60)
                # The newest report so far, marked: a live one comes before it.
                self.wait(lambda d: d.execute_script(
                    "const r = document.querySelector('#location-table tbody tr:not(.empty)');"
                    "if (r) r.dataset.seen = '1'; return !!r;"), 30)
            for tab in tabs:
                self.driver.switch_to.window(tab)
                self.wait(lambda d: d.execute_script(
                    "const r = document.querySelector('#location-table tbody tr');"
                    "return r && !r.dataset.seen;"), 30)
            self.shot("eight-tabs")
        finally:
            for tab in tabs[1:]:
                self.driver.switch_to.window(tab)
                self.driver.close()
            self.driver.switch_to.window(first)

    def test_8_without_the_token_every_api_route_is_401(self):
        gets = ["/api/session", "/api/model", "/api/devices", "/api/upgrades",
                f"/api/devices/{DEVICES[0]}/settings?area=identity", f"/api/devices/{DEVICES[0]}/export",
                f"/api/devices/{DEVICES[0]}/log", f"/api/devices/{DEVICES[0]}/ports", "/api/upgrades/1",
                "/api/iplocation", "/api/events", "/api/events?ticket=0"]
        posts = ["/api/password", "/api/devices/search", "/api/check", f"/api/devices/{DEVICES[0]}/plan",
                 f"/api/devices/{DEVICES[0]}/apply", "/api/upgrades?devices=127.0.0.2", "/api/upgrades/1/abort",
                 "/api/tickets"]
        # No ambient credential: neither a cookie nor the URL's token opens
        # anything; only the header does.
        cookie = f"darv_token_{self.host.split(':')[1]}={self.token}"
        for path in gets:
            sep = "&" if "?" in path else "?"
            for p, headers in ((path, {}), (path, {"X-Darv-Token": "0" * len(self.token)}), (path, {"Cookie": cookie}),
                               (f"{path}{sep}token={self.token}", {})):
                with self.subTest(method="GET", path=p, headers=headers):
                    self.assertEqual(self.request("GET", p, headers)[0], 401)
        for path in posts:
            sep = "&" if "?" in path else "?"
            for p, headers in ((path, {}), (f"{path}{sep}token={self.token}", {}), (path, {"Cookie": cookie}),
                               (path, {"X-Darv-Token": self.token[:-1]})):
                with self.subTest(method="POST", path=p, headers=headers):
                    status, _, _ = self.request("POST", p, dict(headers, **{"Content-Type": "application/json"}), "{}")
                    self.assertEqual(status, 401)
        self.assertEqual(self.request("DELETE", "/api/password")[0], 401)
        # Another origin is refused even with the token.
        status, _, _ = self.request("POST", "/api/devices/search", {"X-Darv-Token": self.token,
                                                                    "Origin": "http://example.com"}, "{}")
        self.assertEqual(status, 403)
        # A name that resolves here but is not the server's (DNS rebinding).
        status, _, _ = self.request("GET", "/api/session", {"X-Darv-Token": self.token, "Host": "attacker.example"})
        self.assertEqual(status, 421)
        # The page holds no secret, under a strict policy and without CORS.
        for path in ("/", "/index.html", "/app.js", "/api.js", "/style.css"):
            status, headers, body = self.request("GET", path, {"Origin": "http://example.com"})
            self.assertEqual(status, 200, path)
            self.assertNotIn(self.token.encode(), body)
            self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
            self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
            self.assertNotIn("Access-Control-Allow-Origin", headers)
            self.assertNotIn("Set-Cookie", headers)
        self.assertEqual(self.request("GET", "/no-such-page")[0], 404)
        self.assertEqual(self.request("GET", "/../../etc/passwd")[0], 404)
        self.assertEqual(self.request("GET", "/%2e%2e%2fetc%2fpasswd")[0], 404)
        # The token left the address bar and the history, and no cookie holds it.
        self.assertEqual(self.driver.execute_script("return window.location.hash"), "")
        self.assertNotIn(self.token, self.driver.current_url)
        self.assertEqual(self.driver.get_cookies(), [])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "meta[name=darv-token]"), [])
        # The password is never sent back.
        status, body = self.api("GET", "/api/session")
        self.assertEqual(body["password"], True)
        self.assertNotIn(PASSWORD, json.dumps(body))
        with open(os.path.join(LOGS, "dashboard-serve.log")) as f:
            self.assertNotIn(PASSWORD, f.read())

    def test_8b_a_tab_without_the_token_says_so(self):
        self.driver.switch_to.new_window("tab")
        try:
            self.driver.get(f"{self.base}/")
            banner = self.wait(lambda d: d.find_element(By.ID, "banner").is_displayed()
                               and d.find_element(By.ID, "banner").text)
            self.assertIn("refused this page's access token", banner)
            self.assertTrue(self.driver.find_element(By.ID, "token-form").is_displayed())
            self.shot("no-token")
        finally:
            self.driver.close()
            self.driver.switch_to.window(self.driver.window_handles[0])

    def test_9_inventory_devices_and_their_password_files(self):
        # No browser: a second dashboard on the inventory, through the API a
        # script would use, with no password typed in.
        tmp = self.tmp.name
        # The defaults' password is wrong; the group's own file is right and wins.
        with open(os.path.join(tmp, "fleet.pw"), "w") as f:
            f.write("wrong\n")
        with open(os.path.join(tmp, "north.pw"), "w") as f:
            f.write(PASSWORD + "\n")
        inv = os.path.join(tmp, "fleet.toml")
        with open(inv, "w") as f:
            f.write('[defaults]\npassword_file = "fleet.pw"\n[groups.north]\npassword_file = "north.pw"\n')
            for i, d in enumerate(DEVICES[:2]):
                f.write(f'[[device]]\nname = "unit-{i}"\naddress = "{d}"\ngroups = ["north"]\n')
            f.write(f'[[device]]\nname = "unit-2"\naddress = "{DEVICES[2]}"\n')
        serve = subprocess.Popen([DARVCTL, "-i", inv, "serve", "@north", "--listen", "127.0.0.1:0"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            url = urllib.parse.urlparse(serve.stdout.readline().strip())
            token = urllib.parse.parse_qs(url.fragment)["token"][0]
            self.assertRegex(token, r"^[0-9a-f]{48}$")
            headers = {"X-Darv-Token": token, "Content-Type": "application/json"}

            def api(method, path, body=None):
                c = http.client.HTTPConnection(url.netloc, timeout=30)
                c.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
                r = c.getresponse()
                data = json.loads(r.read() or "null")
                c.close()
                return r.status, data

            status, rows = api("GET", "/api/devices")
            self.assertEqual(status, 200)
            self.assertEqual([r["id"] for r in rows], DEVICES[:2])
            self.assertTrue(all(r["reachable"] and r["mac"].startswith("02:00:") for r in rows))
            self.assertTrue(api("GET", "/api/session")[1]["password"])  # the defaults' file
            doc = {"settings": {"name": "north-1"}}
            status, r = api("POST", f"/api/devices/{DEVICES[1]}/apply", doc)
            self.assertEqual(status, 200, r)
            self.assertEqual([(o["key"], o["ok"]) for o in r["outcomes"]], [("name", True)])
            self.assertIn("north-1", self.ctl(["get", DEVICES[1], "name"]))
            self.assertEqual(api("GET", f"/api/devices/{DEVICES[2]}/settings?area=identity")[0], 404)
        finally:
            serve.terminate()
            serve.wait(10)

    # ---- faults: devices that die, a reload, a fleet, the server itself ----

    def test_90_device_killed_mid_read_shows_only_what_was_read(self):
        self.open_section("devices")
        self.wait(lambda d: self.row(SLOW_DEVICE).find_element(By.XPATH, ".//button[text()='Settings']").click() or True)
        # The area shown first is read to its end before identity's read.
        self.wait(lambda d: (d.find_element(By.ID, "device-fields").get_attribute("data-loaded") or "")
                  .startswith(SLOW_DEVICE), 120)
        Select(self.driver.find_element(By.ID, "device-area")).select_by_value("identity")
        # Each reply takes 250 ms: the area takes seconds, and the device
        # dies after the first keys.
        time.sleep(1.2)
        self.slow.kill()
        self.wait(lambda d: d.find_element(By.ID, "device-fields").get_attribute("data-loaded")
                  == f"{SLOW_DEVICE} identity", 60)
        status, data = self.api("GET", "/api/model")
        keys = [k["key"] for k in data if k["area"] == "identity" and k["read"]]
        sets = {f.get_attribute("data-key"): f for f in
                self.driver.find_elements(By.CSS_SELECTOR, "#device-fields fieldset.key")}
        self.assertEqual(sorted(sets), sorted(keys))
        unread = [k for k, f in sets.items() if f.get_attribute("data-unread") == "true"]
        self.assertTrue(unread)
        self.assertNotIn("name", unread)
        for k in unread:
            # No input, so nothing invented could be written back.
            self.assertEqual(sets[k].find_elements(By.CSS_SELECTOR, "input, select"), [], k)
            self.assertIn("not read", sets[k].text)
        self.assertIn(SLOW_DEVICE, self.driver.find_element(By.ID, "device-heading").text)
        self.shot("killed-mid-read")

    def test_91_device_killed_mid_upgrade_is_lost(self):
        path = os.path.join(self.tmp.name, "firmware2.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(16 * 1024))
        job = self.start_upgrade([UPGRADE_DEVICE], path)
        self.wait(lambda d: self.upgrade_row(UPGRADE_DEVICE, job).get_attribute("data-state") == "processing", 30)
        self.upgrading.kill()
        self.wait(lambda d: self.upgrade_row(UPGRADE_DEVICE, job).get_attribute("data-state") == "lost", 60)
        self.assertIn("stopped answering", self.upgrade_row(UPGRADE_DEVICE, job).text)
        # Its processing never completed.
        self.assertNotEqual(self.upgrade_row(UPGRADE_DEVICE, job).find_element(By.CSS_SELECTOR, ".process progress")
                            .get_attribute("value"), "100")
        self.assertIn("1 lost", self.job_summary(job))
        self.shot("upgrade-lost")

    def test_92_reload_during_an_upgrade_picks_the_job_up(self):
        path = os.path.join(self.tmp.name, "firmware3.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(16 * 1024))
        job = self.start_upgrade([DEVICES[0]], path)
        self.wait(lambda d: self.upgrade_row(DEVICES[0], job).get_attribute("data-state") == "processing", 30)
        self.driver.refresh()
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"))
        self.open_section("upgrades")
        # Listed again by the server, and followed to its end.
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, f"#job-{job}").get_attribute("data-finished") == "true", 60)
        self.assertEqual(self.upgrade_row(DEVICES[0], job).get_attribute("data-state"), "done")
        self.shot("upgrade-after-reload")

    def fleet(self, count, base, sim=None, named=False):
        # A new simulator, or another server for the one given.
        if sim is None:
            pw = os.path.join(self.tmp.name, "password")
            sim = subprocess.Popen([SIM, "--count", str(count), "--base", base, "--password-file", pw],
                                   stdout=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                line = sim.stdout.readline()
                if not line or line.strip() == "ready":
                    break
        token = secrets.token_hex(20)
        tokfile = os.path.join(self.tmp.name, f"token-{count}-{named}")
        with open(tokfile, "w") as f:
            f.write(token + "\n")
        # The default settings: a broadcast search, nothing tuned; or each
        # device named by its address (a broadcast search ends at 512).
        first = ipaddress.IPv4Address(base)
        to = [a for i in range(count) for a in ("--to", str(first + i))] if named else []
        serve = subprocess.Popen([DARVCTL, *to, "serve", "--listen", "127.0.0.1:0", "--token-file", tokfile],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        url = serve.stdout.readline().strip()
        return sim, serve, f"{url}#token={token}"

    def test_93_two_hundred_devices_all_reachable_sorted_paged(self):
        sim, serve, url = self.fleet(200, "127.0.1.1")
        try:
            self.driver.switch_to.new_window("tab")
            self.driver.get(url)
            self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), 120)
            status = self.driver.find_element(By.ID, "devices-count").text
            rows = self.driver.execute_script(
                "return [...document.querySelectorAll('#devices-table tbody tr')].length")
            self.assertEqual(rows, 50)  # one page
            box = self.driver.find_element(By.ID, "devices-filter")
            box.send_keys("127.0.1.")
            count = self.wait(lambda d: d.find_element(By.ID, "devices-count").text.startswith("200 of ")
                              and d.find_element(By.ID, "devices-count").text)
            self.assertTrue(count.startswith("200 of "), count)
            states = self.driver.execute_script(
                "return [...document.querySelectorAll('#devices-table tbody tr')].map(r => r.dataset.state)")
            self.assertEqual(set(states), {"reachable"}, status)
            # Every page reachable too, through the pager.
            seen = 0
            for _ in range(4):
                seen += len(self.driver.find_elements(By.CSS_SELECTOR, '#devices-table tbody tr[data-state="reachable"]'))
                if self.driver.find_element(By.ID, "devices-next").is_enabled():
                    self.driver.find_element(By.ID, "devices-next").click()
            self.assertEqual(seen, 200)
            # Sorted by address (the first order), then descending.
            self.driver.find_element(By.CSS_SELECTOR, 'button.sort[data-sort="id"]').click()
            first = self.driver.find_element(By.CSS_SELECTOR, "#devices-table tbody tr").get_attribute("data-device")
            self.assertEqual(first, "127.0.1.200")
            self.driver.find_element(By.ID, "devices-select-matching").click()
            self.assertIn("200 selected", self.driver.find_element(By.ID, "devices-count").text)
            self.open_section("upgrades")
            self.assertIn("200 devices selected", self.driver.find_element(By.ID, "upgrade-chosen").text)
            self.open_section("devices")
            self.shot("fleet-200")
            self.driver.close()
        finally:
            self.driver.switch_to.window(self.driver.window_handles[0])
            for p in (serve, sim):
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(10)

    def test_94_a_thousand_devices_render_within_a_second(self):
        sim, serve, url = self.fleet(1000, "127.0.8.1", named=True)
        servers = [serve]
        try:
            self.driver.switch_to.new_window("tab")
            self.driver.get(url)
            self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), 180)
            ms = int(self.driver.find_element(By.ID, "devices-table").get_attribute("data-render-ms"))
            self.assertLess(ms, 1000)
            self.assertIn("of 1000 devices shown, 0 not reachable", self.driver.find_element(By.ID, "devices-count").text)
            # Sorting and filtering 1,000 rows work too (their time is the
            # render's, measured above).
            self.driver.find_element(By.CSS_SELECTOR, 'button.sort[data-sort="name"]').click()
            self.driver.find_element(By.ID, "devices-filter").send_keys("127.0.8.9")
            self.wait(lambda d: d.execute_script(
                "const rows = [...document.querySelectorAll('#devices-table tbody tr')];"
                "return rows.length > 0 && rows.every(r => (r.dataset.device || '').includes('127.0.8.9'));"))
            # A broadcast search of the same fleet stops at 512 devices, and
            # the page says others may exist.
            _, serve, url = self.fleet(1000, "127.0.8.1", sim=sim)
            servers.append(serve)
            self.driver.get(url)
            self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), 180)
            note = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "#devices-notes .note").text, 30)
            self.assertIn("warning", note)
            self.assertIn("limit of 512 devices", note)
            self.assertIn("of 512 devices shown", self.driver.find_element(By.ID, "devices-count").text)
            self.shot("search-limit")
            self.driver.close()
        finally:
            self.driver.switch_to.window(self.driver.window_handles[0])
            for p in (*servers, sim):
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(10)

    VIEWS = ["devices", "device", "ports", "upgrades", "location", "log"]

    def views(self, scheme):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        for view in self.VIEWS:
            self.open_section(view)
            if view == "device":
                Select(self.driver.find_element(By.ID, "device-choice")).select_by_value(DEVICES[1])
                Select(self.driver.find_element(By.ID, "device-area")).select_by_value("network")
                self.wait(lambda d: d.find_element(By.ID, "device-fields").get_attribute("data-loaded")
                          == f"{DEVICES[1]} network", 30)
            if view == "ports":
                Select(self.driver.find_element(By.ID, "ports-choice")).select_by_value(DEVICES[1])
                self.wait(lambda d: d.find_element(By.ID, "ports-table").get_attribute("data-device") == DEVICES[1], 30)
                time.sleep(4.5)  # a few reads for the charts
            if view == "log":
                Select(self.driver.find_element(By.ID, "log-choice")).select_by_value(DEVICES[1])
                self.driver.find_element(By.ID, "log-view").click()
                self.wait(lambda d: d.find_element(By.ID, "log-text").get_attribute("data-device") == DEVICES[1])
            yield view

    def test_95_every_view_light_and_dark_without_accessibility_violations(self):
        axe = None
        if AXE and os.path.exists(AXE):
            with open(AXE) as f:
                axe = f.read()
        try:
            for scheme in ("light", "dark"):
                for view in self.views(scheme):
                    self.driver.save_screenshot(os.path.join(LOGS, f"view-{view}-{scheme}.png"))
                    if axe is None:
                        continue
                    with self.subTest(view=view, scheme=scheme):
                        self.driver.execute_script(axe)
                        result = self.driver.execute_async_script(
                            "const done = arguments[arguments.length - 1];"
                            "axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}})"
                            ".then(r => done(r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ')).join(', '))))"
                            ".catch(e => done(['axe: ' + e]));")
                        self.assertEqual(result, [])
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            self.open_section("devices")
        if axe is None:
            self.skipTest("axe-core is missing (scripts/test.sh installs it with npm into build/axe)")

    def test_99_a_stopped_server_and_a_new_token_are_said_so(self):
        self.open_section("devices")
        port = urllib.parse.urlparse(self.base).port
        self.serve.terminate()
        self.serve.wait(20)
        self.driver.find_element(By.ID, "devices-refresh").click()
        banner = self.wait(lambda d: d.find_element(By.ID, "banner").is_displayed()
                           and d.find_element(By.ID, "banner").text, 30)
        self.assertIn("does not answer", banner)
        self.assertIn("stale", self.driver.find_element(By.ID, "devices-table").get_attribute("class"))
        self.shot("server-stopped")
        # The same port, a new token: the page says the token is refused.
        with open(self.tokfile, "w") as f:
            f.write(secrets.token_hex(20) + "\n")
        to = [a for d in DEVICES for a in ("--to", d)]
        again = subprocess.Popen([DARVCTL, *to, "serve", "--listen", f"127.0.0.1:{port}", "--token-file", self.tokfile],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(again)
        again.stdout.readline()
        banner = self.wait(lambda d: "access token" in d.find_element(By.ID, "banner").text
                           and d.find_element(By.ID, "banner").text, 30)
        self.assertIn("refused", banner)
        self.assertTrue(self.driver.find_element(By.ID, "token-form").is_displayed())
        self.shot("token-changed")


if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
