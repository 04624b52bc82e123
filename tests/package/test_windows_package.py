#!/usr/bin/env python3
"""The Windows release, made by CPack from the build tree into a folder of
its own: the zip (its files, the README's CRLF line ends, the licence, the
program's version block), the SHA-256 sums, and the per-user installer
under Wine: a silent install, a running copy that neither the installer nor
the uninstaller touches, and a silent uninstall that leaves nothing behind.

usage: test_windows_package.py BUILD_DIR PELORIN_EXE LICENSE OUT_DIR
Needs PELORIN_WINE_SESSION (the ctest fixture's Wine session).
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zipfile

BUILD_DIR, PELORIN_EXE, LICENSE, OUT_DIR = sys.argv[1:5]
del sys.argv[1:5]

VERSION = "1.0.0.0"
BASE = f"Pelorin-{VERSION}-win64"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelorin"


def wait_for(condition, what, timeout=120):
    """Waits until condition() holds; fails after a generous timeout."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"still waiting after {timeout} s: {what}")
        time.sleep(0.2)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def version_strings(exe):
    """The StringFileInfo of a PE file's VS_VERSIONINFO: {table: {key: value}}."""
    key = "VS_VERSION_INFO".encode("utf-16-le")
    start = exe.find(key)
    if start < 6:
        raise AssertionError("no VS_VERSIONINFO in the program")

    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", exe, offset)
        end = offset + 6
        while exe[end:end + 2] != b"\0\0":
            end += 2
        name = exe[offset + 6:end].decode("utf-16-le")
        pos = (end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = exe[pos:pos + size]
        children, child = [], (pos + size + 3) & ~3
        while child < offset + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return name, value, children, length

    tables = {}
    for name, _, children, _ in node(start - 6)[2]:
        if name != "StringFileInfo":
            continue
        for table, _, strings, _ in children:
            tables[table] = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in strings}
    return tables


class Wine:
    """The test session's Wine (scripts/wine/session.sh, started by ctest)."""

    def __init__(self):
        session = os.environ["PELORIN_WINE_SESSION"]
        out = subprocess.run(["bash", "-c", f'source "{session}/env" && env -0'], check=True,
                             capture_output=True).stdout
        self.env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
        self.prefix = self.env["WINEPREFIX"]

    def run(self, *args, check=True):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, check=check, timeout=300)

    def start(self, *args):
        return subprocess.Popen(["wine", *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def unix(self, windows_path):
        return self.run_tool("winepath", "-u", windows_path).strip()

    def run_tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, check=True, timeout=300,
                              text=True).stdout

    def registry(self, key):
        """The values of a key ({name: data}), or None when there is no such key."""
        done = self.run("reg", "query", key, check=False)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode(errors="replace").splitlines():
            parts = line.strip().split("    ")
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT_DIR, ignore_errors=True)
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "ZIP;NSIS", "-B",
                        OUT_DIR], check=True, stdout=subprocess.DEVNULL)
        cls.zip = os.path.join(OUT_DIR, BASE + ".zip")
        cls.installer = os.path.join(OUT_DIR, BASE + ".exe")

    def test_zip_holds_the_program_licence_and_readme(self):
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual(sorted(z.namelist()), [f"{BASE}/{name}" for name in
                                                    ("LICENSE.txt", "Pelorin.exe", "README.txt")])
            with open(PELORIN_EXE, "rb") as f:
                self.assertEqual(z.read(f"{BASE}/Pelorin.exe"), f.read())
            with open(LICENSE, "rb") as f:
                self.assertEqual(z.read(f"{BASE}/LICENSE.txt"), f.read().replace(b"\n", b"\r\n"))
            readme = z.read(f"{BASE}/README.txt")
        # Notepad's text: a UTF-8 byte order mark and CRLF at every line end.
        self.assertTrue(readme.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"))
        self.assertEqual(readme.count(b"\r"), readme.count(b"\r\n"))
        self.assertTrue(readme.endswith(b"\r\n"))
        text = readme.decode("utf-8")
        for needed in ("Enter", "Ctrl+A", "Pelorin.exe --fix", "Pelorin.exe --stop", "Pelorin.exe --help",
                       "SmartScreen", "higher rights", "Uninstall", "开始点击", f"Pelorin-{VERSION}-win64.zip",
                       "MIT"):
            self.assertIn(needed, text)
        self.assertNotIn("@", text)  # every value was filled in

    def test_checksums_match_their_packages(self):
        for package in (self.zip, self.installer):
            with open(package + ".sha256") as f:
                digest, name = f.read().split()
            self.assertEqual(name, os.path.basename(package))
            self.assertEqual(digest, sha256(package))

    def test_version_block_names_the_program_and_its_publisher(self):
        with zipfile.ZipFile(self.zip) as z:
            tables = version_strings(z.read(f"{BASE}/Pelorin.exe"))
        self.assertEqual(list(tables), ["080403A8"])
        strings = tables["080403A8"]
        for key, value in [("ProductName", "Pelorin"), ("FileDescription", "Pelorin auto-clicker"),
                           ("OriginalFilename", "Pelorin.exe"), ("InternalName", "Pelorin"),
                           ("LegalCopyright", "Copyright (c) 2026 Karvesta"),
                           ("FileVersion", VERSION), ("ProductVersion", VERSION)]:
            self.assertEqual(strings.get(key), value, key)
        # The publisher followed by its web host, as the about page shows it.
        self.assertRegex(strings.get("CompanyName", ""), r"^Karvesta \S+$")

    def test_installer_asks_for_no_administrator_rights(self):
        with open(self.installer, "rb") as f:
            data = f.read()
        self.assertTrue(b'requestedExecutionLevel level="asInvoker"' in data, "the installer asks for more rights")

    def test_install_and_uninstall_for_the_current_user_under_wine(self):
        wine = Wine()
        local = wine.run("cmd", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip()
        appdata = wine.run("cmd", "/c", "echo %APPDATA%").stdout.decode().strip()
        folder = local + r"\Programs\Pelorin"
        unix_folder = wine.unix(folder)
        shortcut = wine.unix(appdata + r"\Microsoft\Windows\Start Menu\Programs\Pelorin.lnk")
        # What an earlier, broken run may have left.
        shutil.rmtree(unix_folder, ignore_errors=True)
        if os.path.exists(shortcut):
            os.remove(shortcut)
        wine.run("reg", "delete", UNINSTALL_KEY, "/f", check=False)

        self.assertEqual(wine.run(wine_path(self.installer), "/S", check=False).returncode, 0)
        wait_for(lambda: os.path.exists(shortcut), "the Start-menu entry")
        self.assertEqual(sorted(os.listdir(unix_folder)), ["LICENSE.txt", "Pelorin.exe", "README.txt",
                                                            "Uninstall.exe"])
        self.assertEqual(sha256(os.path.join(unix_folder, "Pelorin.exe")), sha256(PELORIN_EXE))
        with open(shortcut, "rb") as f:
            self.assertIn((folder + r"\Pelorin.exe").encode(), f.read())

        values = wine.registry(UNINSTALL_KEY)
        self.assertIsNotNone(values, "no uninstall key for the current user")
        installed_kib = sum(os.path.getsize(os.path.join(unix_folder, n)) for n in os.listdir(unix_folder)) / 1024
        self.assertLessEqual(abs(int(values.pop("EstimatedSize"), 16) - installed_kib), 8)
        self.assertEqual(values, {
            "DisplayName": "Pelorin",
            "DisplayVersion": VERSION,
            "Publisher": "Karvesta",
            "URLInfoAbout": "https://karvesta.example/",
            "DisplayIcon": folder + r"\Pelorin.exe,0",
            "InstallLocation": folder,
            "UninstallString": f'"{folder}\\Uninstall.exe"',
            "QuietUninstallString": f'"{folder}\\Uninstall.exe" /S',
            "NoModify": "0x1",
            "NoRepair": "0x1",
        })
        self.assertIsNone(wine.registry(UNINSTALL_KEY.replace("HKCU", "HKLM")), "installed for all users")

        # A running copy holds its file: neither the installer nor the
        # uninstaller (run in place, so that it reports) may leave half a
        # program; both give up and change nothing.
        pelorin = wine.start(folder + r"\Pelorin.exe")
        try:
            wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Pelorin$"], env=wine.env,
                                            capture_output=True).returncode == 0, "the window of Pelorin")
            for run in ([wine_path(self.installer), "/S"], [folder + r"\Uninstall.exe", "/S", "_?=" + folder]):
                self.assertEqual(wine.run(*run, check=False).returncode, 2, run[0])
                self.assertEqual(sorted(os.listdir(unix_folder)), ["LICENSE.txt", "Pelorin.exe", "README.txt",
                                                                    "Uninstall.exe"], run[0])
                self.assertTrue(os.path.exists(shortcut), run[0])
                self.assertIsNotNone(wine.registry(UNINSTALL_KEY), run[0])
        finally:
            pelorin.terminate()
            pelorin.wait(timeout=60)
        # The file is free once Wine, not only Linux, saw the process end.
        wait_for(lambda: "'Pelorin.exe'" not in wine.run("winedbg", "--command", "info process").stdout.decode(
            errors="replace"), "Wine to see Pelorin end")

        # The uninstaller copies itself away and returns at once: wait for
        # what it removes.
        wine.run(folder + r"\Uninstall.exe", "/S")
        wait_for(lambda: not os.path.exists(unix_folder), "the program's folder to go")
        wait_for(lambda: wine.registry(UNINSTALL_KEY) is None, "the uninstall key to go")
        self.assertFalse(os.path.exists(shortcut))


def wine_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


if __name__ == "__main__":
    unittest.main()
