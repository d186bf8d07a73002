"""/metrics and /health of the real program: the text passes promtool, the
counters move with a scripted presenter session, the bearer token of the
data folder opens /metrics, and /health fails once the data folder turns
read-only (a read-only bind mount in a private mount namespace, since root
ignores permission bits)."""

import os
import shutil
import subprocess
import time
import unittest

from console_support import Installation, Presenter, Server, program, test_environment

MASTER = "M0nitor!"


def samples(text):
    """{'name{labels}': value} of the exposition text."""
    values = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            key, value = line.rsplit(" ", 1)
            values[key] = float(value)
    return values


def vtclient(port, *words, user="demo", password="demo", source=None):
    return subprocess.run([program("vtclient"), "--port", str(port), "--user", user, "--password", password,
                           *words], capture_output=True, text=True, env=test_environment(), timeout=60)


class Metrics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()
        cls.server = Server(cls.installation)
        cls.admin = cls.server.client()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.installation.remove()

    def scrape(self):
        reply = self.admin.get("/metrics")
        self.assertEqual(reply.status, 200, reply.body)
        self.assertTrue(reply.header("Content-Type").startswith("text/plain; version=0.0.4"))
        return reply.body.decode()

    def test_the_text_passes_promtool(self):
        vtclient(self.server.port, "settings")
        check = subprocess.run(["promtool", "check", "metrics"], input=self.scrape(), capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        for family in ("zodavizi_logins_total", "zodavizi_commands_total", "zodavizi_command_duration_seconds",
                       "zodavizi_login_throttle_waits_total", "zodavizi_playlist_saves_total",
                       "zodavizi_uploads_total", "zodavizi_upload_bytes_total", "zodavizi_searches_total",
                       "zodavizi_search_duration_seconds", "zodavizi_search_matches_total",
                       "zodavizi_previews_active", "zodavizi_previews_started_total",
                       "zodavizi_preview_bytes_sent_total", "zodavizi_preview_first_byte_seconds",
                       "zodavizi_preview_slots_in_use", "zodavizi_previews_refused_total",
                       "zodavizi_data_folder_free_bytes", "zodavizi_settings_saves_total",
                       "process_start_time_seconds", "zodavizi_connections"):
            self.assertIn("# TYPE " + family + " ", self.scrape(), family)

    def test_counters_move_with_a_presenter_session(self):
        before = samples(self.scrape())
        upload = os.path.join(self.installation.prefix, "link.mp3")
        with open(upload, "wb") as file:
            file.write(b"\xff\xfb" * 600)
        run = vtclient(self.server.port, "settings", "categories", "upload-vt", upload, "ConsoleLink.mp3")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # This copy holds no library: the search runs and finds nothing.
        vtclient(self.server.port, "search", "Rock")
        self.assertNotEqual(vtclient(self.server.port, "settings", password="wrong").returncode, 0)
        self.admin.put("/api/v1/settings", {"maxLogEntries": 700})
        held = Presenter(self.server.port, "demo", "demo")
        try:
            after = samples(self.scrape())
        finally:
            held.close()

        def moved(key):
            return after.get(key, 0) - before.get(key, 0)

        self.assertEqual(moved('zodavizi_logins_total{result="ok"}'), 3)
        self.assertEqual(moved('zodavizi_logins_total{result="fail"}'), 1)
        self.assertEqual(moved('zodavizi_commands_total{command="Settings"}'), 1)
        self.assertEqual(moved('zodavizi_commands_total{command="Categories"}'), 1)
        self.assertEqual(moved('zodavizi_commands_total{command="WriteVT="}'), 1)
        self.assertEqual(moved('zodavizi_command_duration_seconds_count{command="Settings"}'), 1)
        self.assertEqual(moved("zodavizi_searches_total"), 1)
        self.assertEqual(moved('zodavizi_commands_total{command="Search="}'), 1)
        self.assertEqual(moved("zodavizi_search_duration_seconds_count"), 1)
        self.assertEqual(moved('zodavizi_uploads_total{outcome="ok"}'), 1)
        self.assertEqual(moved("zodavizi_upload_bytes_total"), 1200)
        self.assertEqual(moved('zodavizi_settings_saves_total{outcome="ok"}'), 1)
        self.assertEqual(after['zodavizi_connections{stage="session"}'], 1)
        self.assertGreater(after["zodavizi_data_folder_free_bytes"], 0)
        self.assertAlmostEqual(after["process_start_time_seconds"], time.time(), delta=600)


class TokenAndHealth(unittest.TestCase):
    def test_metrics_need_a_session_or_the_token_and_health_needs_neither_on_loopback(self):
        installation = Installation()
        server = Server(installation)
        try:
            admin = server.client()
            self.assertEqual(admin.put("/api/v1/settings", {"masterPassword": MASTER}).status, 200)
            stranger = server.client()
            self.assertEqual(stranger.get("/metrics").status, 401)
            token_file = os.path.join(installation.data, "admin-metrics.token")
            self.assertEqual(os.stat(token_file).st_mode & 0o077, 0)
            with open(token_file) as file:
                token = file.readline().strip()
            self.assertRegex(token, r"^[0-9a-f]{64}$")
            self.assertEqual(stranger.get("/metrics", headers={"Authorization": "Bearer " + token}).status, 200)
            self.assertEqual(stranger.get("/metrics", headers={"Authorization": "Bearer " + "1" * 64}).status, 401)
            health = stranger.get("/health")
            self.assertEqual(health.status, 200, health.body)
            body = health.json()
            self.assertEqual(body["status"], "ok")
            self.assertEqual(body["listening"], ["127.0.0.1:%d" % server.port])
            self.assertTrue(body["dataFolderWritable"] and body["schedulerSettingsLoaded"])
            self.assertTrue(body["lastSettingsSaveOk"])
            self.assertGreater(body["freeBytes"], 0)
        finally:
            server.stop()
            installation.remove()

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("nsenter"),
                         "needs root for a private mount namespace")
    def test_health_fails_when_the_data_folder_turns_read_only(self):
        installation = Installation()
        data = installation.data
        # The server runs in its own mount namespace where the data folder
        # is a bind mount of itself, which can later be made read-only
        # without touching the rest of the system.
        wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c", 'mount --bind "$0" "$0" && exec "$@"',
                   data]
        server = Server(installation, wrapper=wrapper)

        def remount(mode):
            subprocess.run(["nsenter", "--target", str(server.process.pid), "--mount", "mount", "-o",
                            "remount,bind," + mode, data], check=True)

        try:
            admin = server.client()
            self.assertEqual(admin.get("/health").json()["status"], "ok")
            remount("ro")
            failing = admin.get("/health")
            self.assertEqual(failing.status, 503)
            self.assertEqual(failing.json()["status"], "failing")
            self.assertFalse(failing.json()["dataFolderWritable"])
            # A settings change cannot be saved there: health says so too.
            admin.put("/api/v1/settings", {"maxLogEntries": 800})
            self.assertFalse(admin.get("/health").json()["lastSettingsSaveOk"])
            remount("rw")
            admin.put("/api/v1/settings", {"maxLogEntries": 900})
            self.assertEqual(admin.get("/health").status, 200)
        finally:
            server.stop()
            installation.remove()


if __name__ == "__main__":
    unittest.main()
