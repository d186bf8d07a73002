"""zodavizi-account and zodavizi-admin against the real program: every
account field into the file while no server runs, the same through the
console while it runs (with the master password from a file or the
environment), and the server's settings, connected users, disconnect and
the log from the command line."""

import json
import os
import subprocess
import time
import unittest

from console_support import Installation, Presenter, Server, program, test_environment

MASTER = "T00ls-only"


def tool(name, *args, env=None):
    return subprocess.run([program(name), *args], capture_output=True, text=True, timeout=60,
                          env=test_environment(**(env or {})))


class AccountToolOnTheFile(unittest.TestCase):
    def setUp(self):
        self.installation = Installation()
        self.root = self.installation.root

    def tearDown(self):
        self.installation.remove()

    def account(self, *args):
        return tool("zodavizi-account", "-a", self.root, *args)

    def test_every_field_is_set_shown_listed_and_deleted(self):
        set_ = self.account("--user", "bob", "--password", "pw", "--name", "Bob's night show", "--restrict-ip",
                            "127.0.0.*", "--disabled", "--allow", "fullInsert,limit-vt,Song Movement",
                            "--deny", "dsp", "--hours", "mon-fri 06-10", "--hours", "sat-sun 20-24",
                            "--categories", "Rock; Pop", "--exclude")
        self.assertEqual(set_.returncode, 0, set_.stderr)
        bob = json.loads(self.account("show", "BOB").stdout)
        self.assertEqual((bob["name"], bob["restrictIP"], bob["enabled"]), ("Bob's night show", "127.0.0.*", False))
        self.assertEqual({k for k, v in bob["permissions"].items() if v},
                         {"fullInsert", "limitVT", "moveTracks", "separation", "timingTool"})
        self.assertEqual(bob["days"], [True] * 7)
        self.assertEqual(bob["hours"][0], "000000111100000000000000")
        self.assertEqual(bob["hours"][6], "000000000000000000001111")
        self.assertEqual((bob["categories"], bob["excludeCategories"]), (["Rock", "Pop"], True))
        # A later change keeps what it does not name.
        self.assertEqual(self.account("--user", "bob", "--enabled", "--days", "mon").returncode, 0)
        bob = json.loads(self.account("show", "bob").stdout)
        self.assertTrue(bob["enabled"])
        self.assertEqual(bob["days"], [True] + [False] * 6)
        self.assertEqual(bob["hours"][0], "000000111100000000000000")
        self.assertEqual(bob["password"], "pw")
        listed = self.account("list").stdout.splitlines()
        self.assertEqual([line.split("\t")[0] for line in listed], ["bob", "demo"])
        self.assertEqual(self.account("delete", "bob").returncode, 0)
        self.assertEqual(self.account("show", "bob").returncode, 1)
        self.assertEqual([line.split("\t")[0] for line in self.account("list").stdout.splitlines()], ["demo"])

    def test_bad_arguments_are_usage_errors(self):
        for args in (["--user", "x", "--password", "p", "--allow", "flying"],
                     ["--user", "x", "--password", "p", "--hours", "mon 10-06"],
                     ["--user", "x", "--password", "p", "--hours", "someday 1-2"],
                     ["--user", "x", "--password", "p", "--hours", "mon 0-25"],
                     ["--user", "x", "--password", "p", "--categories", ";".join(["Category%02d" % i for i in range(30)])],
                     ["--user", "new-without-password"],
                     ["show"], ["frobnicate"], ["--user", "x", "--password", "p", "--upnp", "maybe"]):
            run = self.account(*args)
            self.assertEqual(run.returncode, 2, (args, run.stdout, run.stderr))
        self.assertEqual([line.split("\t")[0] for line in self.account("list").stdout.splitlines()], ["demo"])


class ToolsThroughTheConsole(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()
        cls.server = Server(cls.installation)
        cls.admin = cls.server.client()
        assert cls.admin.put("/api/v1/settings", {"masterPassword": MASTER}).status == 200
        cls.admin.sign_in(MASTER)
        cls.password_file = os.path.join(cls.installation.prefix, "master.txt")
        with open(cls.password_file, "w") as file:
            file.write(MASTER + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.installation.remove()

    def account(self, *args, env=None):
        return tool("zodavizi-account", "-a", self.installation.root, *args, env=env)

    def admin_tool(self, *args):
        return tool("zodavizi-admin", "-a", self.installation.root, "--master-password-file", self.password_file,
                    *args)

    def test_the_account_tool_changes_the_running_server(self):
        refused = self.account("--user", "carla", "--password", "pw")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("master password", refused.stderr)
        made = self.account("--user", "carla", "--password", "pw", "--hours", "tue 08-09", "--allow", "dsp",
                            env={"ZODAVIZI_MASTER_PASSWORD": MASTER})
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("running server", made.stdout)
        carla = self.admin.get("/api/v1/accounts/carla").json()
        self.assertEqual(carla["hours"][1], "000000001000000000000000")
        self.assertEqual(carla["days"], [False, True, False, False, False, False, False])
        # The running server saved it: the file holds it too.
        shown = json.loads(self.account("show", "carla", "--master-password-file", self.password_file).stdout)
        self.assertEqual(shown["version"], carla["version"])
        changed = self.account("--user", "carla", "--name", "Carla", "--master-password-file", self.password_file)
        self.assertEqual(changed.returncode, 0, changed.stderr)
        self.assertEqual(self.admin.get("/api/v1/accounts/carla").json()["name"], "Carla")
        self.assertEqual(self.admin.get("/api/v1/accounts/carla").json()["hours"][1], "000000001000000000000000")
        self.assertIn("carla", self.account("list", "--master-password-file", self.password_file).stdout)
        self.assertEqual(self.account("delete", "carla", "--master-password-file", self.password_file).returncode, 0)
        self.assertEqual(self.admin.get("/api/v1/accounts/carla").status, 404)

    def test_the_admin_tool_shows_and_changes_the_server(self):
        settings = self.admin_tool("settings")
        self.assertEqual(settings.returncode, 0, settings.stderr)
        self.assertIn("serverEnabled=on", settings.stdout)
        self.assertNotIn(MASTER, settings.stdout)
        self.assertEqual(self.admin_tool("set", "maxLogEntries=700", "bitrate=96k stereo").returncode, 0)
        now = self.admin.get("/api/v1/settings").json()
        self.assertEqual((now["maxLogEntries"], now["bitrate"]), (700, 2))
        self.assertEqual(self.admin_tool("set", "maxLogEntries=5").returncode, 1)
        self.assertEqual(self.admin_tool("set", "upnp=maybe").returncode, 2)
        self.assertEqual(self.admin_tool("health").returncode, 0)

        follower = subprocess.Popen([program("zodavizi-admin"), "-a", self.installation.root,
                                     "--master-password-file", self.password_file, "log", "--follow"],
                                    stdout=subprocess.PIPE, text=True, env=test_environment())
        presenter = Presenter(self.server.port, "demo", "demo")
        try:
            users = self.admin_tool("users")
            self.assertIn("demo", users.stdout, users.stderr)
            self.assertEqual(self.admin_tool("disconnect", "demo").returncode, 0)
            self.assertTrue(presenter.closed_by_server())
            self.assertEqual(self.admin_tool("disconnect", "demo").returncode, 1)
            deadline = time.monotonic() + 15
            seen = []
            while time.monotonic() < deadline:
                line = follower.stdout.readline()
                seen.append(line)
                if "User demo connected" in line:
                    break
            self.assertTrue(any("User demo connected" in line for line in seen), seen)
        finally:
            presenter.close()
            follower.terminate()
            follower.wait(10)
        self.assertIn("User demo connected", self.admin_tool("log").stdout)


if __name__ == "__main__":
    unittest.main()
