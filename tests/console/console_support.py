"""Support for the console's tests: a fresh copy of the demo installation,
the real server started on it (loopback only), and an HTTPS client that
verifies the server's own certificate and keeps the session cookie."""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse

SOURCE_DIR = os.environ.get("ZD_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("ZD_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
CHANGE_HEADER = {"X-Requested-By": "zodavizi"}


def program(name):
    for folder in ("src", "tools", ""):
        path = os.path.join(BINARY_DIR, folder, name)
        if os.access(path, os.X_OK) and os.path.isfile(path):
            return path
    raise RuntimeError("program not built: " + name)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Installation:
    """A copy of demo/ in a temporary folder with the account demo/demo."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="zdconsole-")
        shutil.copytree(os.path.join(SOURCE_DIR, "demo"), self.prefix, symlinks=True, dirs_exist_ok=True)
        self.root = os.path.join(self.prefix, "drive_c", "Cadmora") + "/"
        self.data = os.path.join(self.root, "Data")
        self.add_account("demo", "demo")

    def add_account(self, login, password, *extra):
        subprocess.run([program("zodavizi-account"), "-a", self.root, "--user", login, "--password", password,
                        *extra], check=True, capture_output=True, env=test_environment())

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)


def test_environment(**extra):
    env = dict(os.environ)
    env["ZODAVIZI_UPNP"] = "off"
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra)
    return env


class Server:
    """zodavizi --headless on the installation, presenters' port and console
    on free loopback ports; the log lines it prints are collected."""

    CONSOLE_LINE = re.compile(r"Administration console on https://127\.0\.0\.1:(\d+)/")

    def __init__(self, installation, admin="127.0.0.1:0", env=None, wait_console=True, wrapper=()):
        self.installation = installation
        self.port = free_port()
        args = [*wrapper, program("zodavizi"), "--headless", "-a", installation.root,
                "--listen", "127.0.0.1:%d" % self.port, "--admin", admin]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=test_environment(**(env or {})))
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.admin_port = None
        if wait_console:
            match = self.wait_for(self.CONSOLE_LINE)
            self.admin_port = int(match.group(1))

    def _read(self):
        for raw in self.process.stdout:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, pattern, timeout=20):
        """The first match of the pattern in a log line, waiting for it."""
        pattern = re.compile(pattern) if isinstance(pattern, str) else pattern
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    match = pattern.search(line)
                    if match:
                        return match
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    raise AssertionError("no log line matching %r; the log:\n%s\nstderr:\n%s"
                                         % (pattern.pattern, "\n".join(self.lines), self._stderr()))
                self.changed.wait(min(left, 0.2))

    def _stderr(self):
        if self.process.poll() is None:
            return "(running)"
        return self.process.stderr.read().decode("utf-8", "replace")

    def client(self, source="127.0.0.1"):
        return AdminClient(self.admin_port, os.path.join(self.installation.data, "cert.pem"), source)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def header(self, name):
        return self.headers.get(name.lower())


class AdminClient:
    """HTTPS to the console from a loopback source address, verifying the
    server's own certificate, keeping the session cookie it is given."""

    def __init__(self, port, certificate, source="127.0.0.1"):
        self.port = port
        self.source = source
        self.context = ssl.create_default_context(cafile=certificate)
        self.context.check_hostname = False  # the pair is made for the host's name
        self.cookie = None

    def connection(self, timeout=30):
        return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                           source_address=(self.source, 0), context=self.context)

    def request(self, method, path, body=None, headers=None, change_header=True):
        all_headers = {}
        if change_header and method not in ("GET", "HEAD"):
            all_headers.update(CHANGE_HEADER)
        if self.cookie:
            all_headers["Cookie"] = self.cookie
        data = None
        if body is not None:
            data = body if isinstance(body, (bytes, str)) else json.dumps(body)
            all_headers.setdefault("Content-Type", "application/json")
        all_headers.update(headers or {})
        connection = self.connection()
        try:
            connection.request(method, path, body=data, headers=all_headers)
            response = connection.getresponse()
            reply = Reply(response.status, {k.lower(): v for k, v in response.getheaders()}, response.read())
        finally:
            connection.close()
        cookie = reply.header("Set-Cookie")
        if cookie:
            value = cookie.split(";", 1)[0]
            self.cookie = None if value.endswith("=") else value
        return reply

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def put(self, path, body, **kw):
        return self.request("PUT", path, body, **kw)

    def post(self, path, body, **kw):
        return self.request("POST", path, body, **kw)

    def delete(self, path, **kw):
        return self.request("DELETE", path, **kw)

    def sign_in(self, password):
        return self.post("/api/v1/session", {"password": password})


def quote(login):
    return urllib.parse.quote(login, safe="")


class Presenter:
    """A presenter's connection that stays logged in: the login exchange
    with the switch to TLS, as the voice-tracking client does it."""

    def __init__(self, port, user, password, source="127.0.0.1"):
        self.plain = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.stream = self.plain
        self.buffer = b""
        self.write_line("Login")
        greeting = self.read_line()
        if greeting != "241":
            raise AssertionError("greeting " + greeting)
        self.write_line("ConsoleTest 1.0")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.stream = context.wrap_socket(self.plain)
        self.write_line(user)
        self.write_line(password)
        self.reply = self.read_line()

    def write_line(self, line):
        self.stream.sendall(line.encode("latin-1") + b"\r\n")

    def read_line(self):
        while b"\n" not in self.buffer:
            chunk = self.stream.recv(4096)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")

    def closed_by_server(self, timeout=10):
        self.stream.settimeout(timeout)
        try:
            while True:
                chunk = self.stream.recv(4096)
                if not chunk:
                    return True
        except socket.timeout:
            return False
        except (ssl.SSLError, OSError):
            return True

    def close(self):
        try:
            self.stream.close()
        except OSError:
            pass
