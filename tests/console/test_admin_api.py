"""The console's JSON API against the real program over HTTPS: sign-in,
expiry, the change header, throttling, every route and its errors, the
version conflict, and that a change reaches a presenter's next login."""

import http.client
import os
import re
import subprocess
import threading
import time
import unittest

from console_support import (AdminClient, Installation, Presenter, Server, program, quote,
                             test_environment)

MASTER = "Kl4ng-Fahrt!"


def settings_lines(port, user, password):
    """The permission line and the 7 hour lines of the Settings reply."""
    run = subprocess.run([program("vtclient"), "--port", str(port), "--user", user, "--password", password,
                          "settings"], capture_output=True, text=True, env=test_environment(), timeout=60)
    lines = [re.sub(r"^\s*\d+[:\s]\s?", "", line) for line in run.stdout.splitlines()]
    for i in range(len(lines) - 7):
        if all(re.fullmatch(r"[01]{24}", line) for line in lines[i + 1:i + 8]):
            return lines[i], lines[i + 1:i + 8]
    raise AssertionError("no hour lines in:\n" + run.stdout + run.stderr)


class ConsoleWithoutMasterPassword(unittest.TestCase):
    """One server for the routes; no master password until a test sets one."""

    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()
        cls.server = Server(cls.installation)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.installation.remove()

    def setUp(self):
        self.admin = self.server.client()

    def test_loopback_is_served_without_sign_in_while_no_master_password_is_set(self):
        state = self.admin.get("/api/v1/session").json()
        self.assertEqual(state, {"signedIn": True, "masterPasswordSet": False, "loopback": True})
        self.assertEqual(self.admin.get("/api/v1/settings").status, 200)

    def test_changes_need_the_header_a_cross_site_form_cannot_send(self):
        for body, headers in [({"maxLogEntries": 300}, {}),
                              ("maxLogEntries=300", {"Content-Type": "application/x-www-form-urlencoded"}),
                              ({"maxLogEntries": 300}, {"X-Requested-By": "someone-else"})]:
            reply = self.admin.request("PUT", "/api/v1/settings", body, headers=headers, change_header=False)
            self.assertEqual(reply.status, 403, headers)
            self.assertIn("X-Requested-By", reply.json()["error"])
        reply = self.admin.post("/api/v1/accounts", {"login": "forged"}, change_header=False)
        self.assertEqual(reply.status, 403)
        self.assertEqual(self.admin.get("/api/v1/accounts/forged").status, 404)

    def test_settings_are_read_checked_changed_and_saved(self):
        settings = self.admin.get("/api/v1/settings").json()
        for field in ("serverEnabled", "port", "maxLogEntries", "bitrate", "upnp", "visibleAtStartup",
                      "autoLoad", "vtLimit", "masterPasswordSet", "limits"):
            self.assertIn(field, settings)
        self.assertEqual(settings["limits"]["maxLogEntries"], [100, 9999])
        refused = [({"maxLogEntries": 99}, 422), ({"maxLogEntries": 10000}, 422), ({"bitrate": 4}, 422),
                   ({"vtLimit": 181}, 422), ({"port": 0}, 422), ({"port": "2323"}, 422),
                   ({"upnp": "yes"}, 400), ({"colour": 1}, 400), ({"masterPassword": "x" * 16}, 422)]
        for body, status in refused:
            reply = self.admin.put("/api/v1/settings", dict(body, vtLimit=60) if "vtLimit" not in body else body)
            self.assertEqual(reply.status, status, body)
        self.assertEqual(self.admin.put("/api/v1/settings", "{not json").status, 400)
        # A refused request changed nothing, not even its valid fields.
        self.assertEqual(self.admin.get("/api/v1/settings").json()["vtLimit"], settings["vtLimit"])
        changed = self.admin.put("/api/v1/settings", {"maxLogEntries": 2500, "bitrate": 3, "vtLimit": 90})
        self.assertEqual(changed.status, 200)
        self.assertEqual((changed.json()["maxLogEntries"], changed.json()["bitrate"], changed.json()["vtLimit"]),
                         (2500, 3, 90))
        # Saved at once: the file changed within the request.
        stamp = os.path.getmtime(os.path.join(self.installation.data, "ZODavizi.dat"))
        self.assertLess(time.time() - stamp, 10)

    def test_accounts_are_added_changed_with_their_version_and_deleted(self):
        a = self.admin
        created = a.post("/api/v1/accounts", {"login": "  zoe ", "name": "Zoë Example", "password": "pw1",
                                              "permissions": {"fullInsert": True, "limitVT": True}})
        self.assertEqual(created.status, 201, created.body)
        zoe = created.json()
        self.assertEqual((zoe["login"], zoe["name"], zoe["password"]), ("zoe", "Zoë Example", "pw1"))
        self.assertTrue(zoe["permissions"]["fullInsert"])
        self.assertEqual(len(zoe["hours"]), 7)
        for body, status in [({"login": "ZOE"}, 409), ({"login": "   "}, 400), ({}, 400), ({"login": 5}, 400)]:
            self.assertEqual(a.post("/api/v1/accounts", body).status, status, body)
        logins = [account["login"] for account in a.get("/api/v1/accounts").json()["accounts"]]
        self.assertEqual(logins, sorted(logins, key=str.lower))
        self.assertIn("zoe", logins)
        self.assertEqual(a.get("/api/v1/accounts/ZoE").json()["login"], "zoe")
        self.assertEqual(a.get("/api/v1/accounts/nobody").status, 404)

        version = zoe["version"]
        first = a.put("/api/v1/accounts/zoe", {"version": version, "restrictIP": "127.0.0.*"})
        self.assertEqual(first.status, 200, first.body)
        self.assertNotEqual(first.json()["version"], version)
        # A second operator still holding the old version is refused and
        # shown the current values; nothing of the stale edit is applied.
        stale = a.put("/api/v1/accounts/zoe", {"version": version, "name": "Lost edit"})
        self.assertEqual(stale.status, 409)
        self.assertEqual(stale.json()["current"]["restrictIP"], "127.0.0.*")
        self.assertEqual(a.get("/api/v1/accounts/zoe").json()["name"], "Zoë Example")
        self.assertEqual(a.put("/api/v1/accounts/zoe", {"name": "No version"}).status, 428)

        current = first.json()["version"]
        bad = [({"permissions": {"flying": True}}, 400), ({"hours": ["1" * 24] * 6}, 400),
               ({"hours": ["2" * 24] * 7}, 400), ({"days": [True] * 6}, 400),
               ({"categories": ["Rock;Pop"]}, 400), ({"categories": ["C%03d" % i for i in range(70)]}, 422),
               ({"enabled": "yes"}, 400), ({"login": "demo"}, 409)]
        for body, status in bad:
            reply = a.put("/api/v1/accounts/zoe", dict(body, version=current))
            self.assertEqual(reply.status, status, body)
        self.assertEqual(a.get("/api/v1/accounts/zoe").json()["version"], current)

        renamed = a.put("/api/v1/accounts/zoe", {"version": current, "login": "zoey"})
        self.assertEqual(renamed.json()["login"], "zoey")
        self.assertEqual(a.get("/api/v1/accounts/zoe").status, 404)
        self.assertEqual(a.delete("/api/v1/accounts/zoey?version=stale").status, 409)
        self.assertEqual(a.delete("/api/v1/accounts/zoey").status, 200)
        self.assertEqual(a.get("/api/v1/accounts/zoey").status, 404)
        self.assertEqual(a.delete("/api/v1/accounts/zoey").status, 404)

    def test_an_account_made_in_the_console_is_what_a_presenter_gets(self):
        hours = ["000000111111000000000000"] * 5 + ["0" * 24] * 2
        body = {"login": "night", "password": "owl", "days": [True] * 5 + [False] * 2, "hours": hours,
                "permissions": {"fullInsert": True, "vtMarkersOnly": False, "moveTracks": True,
                                "spotDelete": False, "separation": True, "timingTool": False,
                                "localTracks": True, "dsp": False, "limitVT": True},
                "categories": ["Rock"], "excludeCategories": False}
        self.assertEqual(self.admin.post("/api/v1/accounts", body).status, 201)
        vt = self.admin.get("/api/v1/settings").json()["vtLimit"]
        permissions, hour_lines = settings_lines(self.server.port, "night", "owl")
        self.assertEqual(hour_lines, hours)
        # FullInsert, VTMarkers, MoveTracks, SpotDelete, Separation, TimingTool, LocalTracks, DSP.
        self.assertEqual(permissions[:8], "10101010")
        self.assertEqual(permissions[9:], "%03d" % vt)
        # A change reaches the next login at once.
        version = self.admin.get("/api/v1/accounts/night").json()["version"]
        self.admin.put("/api/v1/accounts/night", {"version": version, "permissions": {"limitVT": False}})
        self.assertEqual(settings_lines(self.server.port, "night", "owl")[0][9:], "000")

    def test_connected_users_are_listed_and_disconnected(self):
        presenter = Presenter(self.server.port, "demo", "demo")
        try:
            self.assertEqual(presenter.reply, "OK")
            deadline = time.monotonic() + 10
            while True:
                entries = self.admin.get("/api/v1/connections").json()["connections"]
                if entries or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            demo = [entry for entry in entries if entry["login"] == "demo"]
            self.assertEqual(len(demo), 1, entries)
            stale = self.admin.post("/api/v1/connections/disconnect", {"index": demo[0]["index"], "text": "x"})
            self.assertEqual(stale.status, 409)
            self.assertEqual(self.admin.post("/api/v1/connections/disconnect",
                                             {"index": 99, "text": demo[0]["text"]}).status, 404)
            self.assertEqual(self.admin.post("/api/v1/connections/disconnect", {"index": 0}).status, 400)
            done = self.admin.post("/api/v1/connections/disconnect", demo[0])
            self.assertEqual(done.status, 200)
            self.assertTrue(presenter.closed_by_server())
            self.assertNotIn("demo", [e["login"] for e in done.json()["connections"]])
        finally:
            presenter.close()

    def test_log_lines_arrive_live_and_the_log_is_saved_and_cleared(self):
        connection = self.admin.connection(timeout=20)
        connection.request("GET", "/api/v1/log/events")
        stream = connection.getresponse()
        self.assertEqual(stream.status, 200)
        self.assertEqual(stream.getheader("Content-Type"), "text/event-stream")
        events = []

        def read():
            try:
                for raw in stream:
                    events.append(raw.decode("utf-8").rstrip("\n"))
            except (OSError, AttributeError):
                pass  # the connection is closed under the reader at the end

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        Presenter(self.server.port, "no-such-user", "pw", source="127.0.0.9").close()
        deadline = time.monotonic() + 15
        while not any("no-such-user" in e for e in events) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(any(e.startswith("data: ") and "no-such-user" in e for e in events), events)

        saved = self.admin.get("/api/v1/log/file")
        self.assertIn("attachment", saved.header("Content-Disposition"))
        self.assertIn(b"no-such-user", saved.body)
        self.assertTrue(saved.body.endswith(b"\r\n"))
        self.assertEqual(self.admin.delete("/api/v1/log").status, 200)
        deadline = time.monotonic() + 10
        while "event: clear" not in events and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn("event: clear", events)
        self.assertNotIn("no-such-user", self.admin.get("/api/v1/log").body.decode())
        connection.close()

    def test_about_names_version_addresses_and_the_certificate(self):
        about = self.admin.get("/api/v1/about").json()
        version = subprocess.run([program("zodavizi"), "--version"], capture_output=True, text=True).stdout
        self.assertIn(about["version"], version)
        self.assertEqual(about["listening"], ["127.0.0.1:%d" % self.server.port])
        self.assertEqual(about["admin"], "127.0.0.1:%d" % self.server.admin_port)
        fingerprint = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                                      os.path.join(self.installation.data, "cert.pem")],
                                     capture_output=True, text=True, check=True).stdout
        self.assertEqual(about["certificateSha256"], fingerprint.strip().split("=", 1)[1])

    def test_unknown_routes_and_methods(self):
        self.assertEqual(self.admin.get("/api/v1/nothing").status, 404)
        self.assertEqual(self.admin.get("/api/v1/nothing").json()["error"], "no such route")


class ConsoleWithMasterPassword(unittest.TestCase):
    """Sign-in, sessions, expiry and the throttle; a short idle time."""

    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()
        cls.server = Server(cls.installation, env={"ZODAVIZI_ADMIN_IDLE_SECONDS": "3"})
        setter = cls.server.client()
        reply = setter.put("/api/v1/settings", {"masterPassword": MASTER})
        assert reply.status == 200, reply.body

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.installation.remove()

    def test_sign_in_sets_a_strict_session_cookie(self):
        admin = self.server.client()
        self.assertEqual(admin.get("/api/v1/settings").status, 401)
        self.assertFalse(admin.get("/api/v1/session").json()["signedIn"])
        self.assertEqual(admin.sign_in("wrong").status, 401)
        reply = admin.sign_in(MASTER)
        self.assertEqual(reply.status, 200)
        cookie = reply.header("Set-Cookie")
        for part in ("HttpOnly", "Secure", "SameSite=Strict", "Path=/"):
            self.assertIn(part, cookie)
        self.assertRegex(admin.cookie, r"^zdadmin=[0-9a-f]{64}$")
        self.assertEqual(admin.get("/api/v1/settings").status, 200)
        # A forged or foreign token is nobody's session.
        other = self.server.client()
        other.cookie = "zdadmin=" + "0" * 64
        self.assertEqual(other.get("/api/v1/accounts").status, 401)
        # Signing out ends the session.
        self.assertEqual(admin.delete("/api/v1/session").status, 200)
        admin.cookie = reply.header("Set-Cookie").split(";")[0]
        self.assertEqual(admin.get("/api/v1/settings").status, 401)

    def test_the_master_password_is_never_shown(self):
        admin = self.server.client()
        admin.sign_in(MASTER)
        for path in ("/api/v1/settings", "/api/v1/session", "/api/v1/about", "/api/v1/log", "/api/v1/log/file",
                     "/api/v1/accounts", "/"):
            self.assertNotIn(MASTER.encode(), admin.get(path).body, path)
        self.assertNotIn(MASTER, "\n".join(self.server.lines))
        self.assertTrue(admin.get("/api/v1/settings").json()["masterPasswordSet"])

    def test_a_session_expires_when_idle(self):
        admin = self.server.client()
        admin.sign_in(MASTER)
        for _ in range(3):  # use keeps it alive past the idle time
            time.sleep(1.2)
            self.assertEqual(admin.get("/api/v1/settings").status, 200)
        time.sleep(3.5)
        self.assertEqual(admin.get("/api/v1/settings").status, 401)

    def test_failed_sign_ins_are_throttled_per_address(self):
        slow = self.server.client(source="127.0.0.2")
        for attempt in range(5):
            self.assertEqual(slow.sign_in("wrong%d" % attempt).status, 401, attempt)
        # After the fifth failure the next attempt, even with the right
        # password, must wait.
        waiting = slow.sign_in(MASTER)
        self.assertEqual(waiting.status, 429)
        self.assertGreaterEqual(int(waiting.header("Retry-After")), 1)
        # Another address is not held up.
        self.assertEqual(self.server.client(source="127.0.0.3").sign_in(MASTER).status, 200)
        time.sleep(int(waiting.header("Retry-After")) + 0.2)
        self.assertEqual(slow.sign_in(MASTER).status, 200)

    def test_a_live_log_ends_with_its_session(self):
        admin = self.server.client()
        admin.sign_in(MASTER)
        connection = admin.connection(timeout=20)
        connection.request("GET", "/api/v1/log/events", headers={"Cookie": admin.cookie})
        stream = connection.getresponse()
        self.assertEqual(stream.status, 200)
        cookie = admin.cookie
        self.assertEqual(admin.delete("/api/v1/session").status, 200)
        admin.cookie = cookie
        self.assertEqual(admin.get("/api/v1/settings").status, 401)
        # The next line logged finds the session gone and ends the stream.
        Presenter(self.server.port, "after-sign-out", "x", source="127.0.0.11").close()
        started = time.monotonic()
        received = b""
        try:
            while True:
                chunk = stream.read1(4096)
                if not chunk:
                    break
                received += chunk
                self.assertLess(time.monotonic() - started, 15)
        except (http.client.IncompleteRead, OSError):
            pass  # the server ends the stream by closing it
        self.assertLess(time.monotonic() - started, 15)
        self.assertNotIn(b"after-sign-out", received)
        connection.close()

    def test_changing_the_master_password_needs_the_current_one(self):
        admin = self.server.client()
        admin.sign_in(MASTER)
        bystander = self.server.client()
        bystander.sign_in(MASTER)
        self.assertEqual(admin.put("/api/v1/settings", {"masterPassword": "new"}).status, 403)
        self.assertEqual(admin.put("/api/v1/settings", {"masterPassword": "new",
                                                        "currentMasterPassword": "wrong"}).status, 403)
        changed = admin.put("/api/v1/settings", {"masterPassword": "Zwischen1", "currentMasterPassword": MASTER})
        self.assertEqual(changed.status, 200)
        self.assertEqual(admin.get("/api/v1/settings").status, 200)  # this session goes on
        self.assertEqual(bystander.get("/api/v1/settings").status, 401)  # the others end
        admin.put("/api/v1/settings", {"masterPassword": MASTER, "currentMasterPassword": "Zwischen1"})


class ConsoleAddresses(unittest.TestCase):
    def test_a_non_loopback_address_needs_a_master_password(self):
        installation = Installation()
        try:
            server = Server(installation, admin="0.0.0.0:%d" % 0, wait_console=False)
            try:
                server.wait_for("administration console stays off: 0.0.0.0:0 is not a loopback address")
            finally:
                server.stop()
        finally:
            installation.remove()

    def test_off_starts_no_console_and_bad_addresses_are_refused(self):
        for value in ("localhost:2324", "127.0.0.1", "127.0.0.1:70000", "1.2.3:4"):
            run = subprocess.run([program("zodavizi"), "--headless", "--admin", value, "--version"],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 2, value)
            self.assertIn("--admin", run.stderr)
        installation = Installation()
        try:
            server = Server(installation, admin="off", wait_console=False)
            try:
                # The line of the certificate pair made at the first start comes
                # after the console's own line, had it started.
                server.wait_for("Created a self-signed certificate")
                self.assertFalse(any("Administration console" in line for line in server.lines))
            finally:
                self.assertEqual(server.stop(), 0)
        finally:
            installation.remove()


if __name__ == "__main__":
    unittest.main()
