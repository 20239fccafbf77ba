#!/usr/bin/env python3
"""Builds the Debian package from this build tree with CPack, installs it
into a scratch root with dpkg, and checks what a packager would: the file
list, the control fields, lintian, the manual pages, the AppStream metadata,
the desktop entry, the systemd unit and the bash completion.

Arguments: the build folder and the source folder. The Debian tools come
from scripts/deps.sh (TRELLOW_PACKAGE_PACKAGES)."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.abspath(sys.argv.pop(1))

# Every file of the package, folders left out.
EXPECTED_FILES = sorted("""
/usr/bin/trellow
/usr/bin/trellow-cli
/usr/lib/systemd/system/trellow-cli.service
/usr/share/applications/trellow.desktop
/usr/share/bash-completion/completions/trellow
/usr/share/bash-completion/completions/trellow-cli
/usr/share/doc/trellow/FLEET.md
/usr/share/doc/trellow/changelog.gz
/usr/share/doc/trellow/copyright
/usr/share/doc/trellow/examples/journal-upload-credentials.conf
/usr/share/doc/trellow/examples/journal-upload-trellow.conf
/usr/share/doc/trellow/examples/trellow-collector.service
/usr/share/doc/trellow/examples/trellow-export-upload.service
/usr/share/icons/hicolor/16x16/apps/trellow.png
/usr/share/icons/hicolor/24x24/apps/trellow.png
/usr/share/icons/hicolor/256x256/apps/trellow.png
/usr/share/icons/hicolor/32x32/apps/trellow.png
/usr/share/icons/hicolor/48x48/apps/trellow.png
/usr/share/icons/hicolor/scalable/apps/trellow.svg
/usr/share/man/man1/trellow-cli.1.gz
/usr/share/man/man1/trellow.1.gz
/usr/share/metainfo/org.example.trellow.metainfo.xml
""".split())

scratch = None
deb = None
root = None


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=600, **kwargs)


def project_version():
    with open(os.path.join(BUILD, "generated", "TrellowVersion.h")) as f:
        return re.search(r'#define TRELLOW_VERSION "([^"]+)"', f.read()).group(1)


def setUpModule():
    global scratch, deb, root
    need = run(["bash", "-c", 'source scripts/deps.sh && '
                'trellow_need_packages "${TRELLOW_PACKAGE_PACKAGES[@]}"'], cwd=SOURCE)
    if need.returncode != 0:
        raise RuntimeError("cannot install the packaging tools: %r" % need.stderr)
    scratch = tempfile.mkdtemp(prefix="trellow-package-")
    built = run(["cpack", "-G", "DEB", "-B", scratch], cwd=BUILD)
    if built.returncode != 0:
        raise RuntimeError("cpack failed: %s %s" % (built.stdout, built.stderr))
    (deb,) = glob.glob(os.path.join(scratch, "trellow_*.deb"))
    root = os.path.join(scratch, "root")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(root, "var/lib/dpkg", folder))
    for name in ("status", "available"):
        open(os.path.join(root, "var/lib/dpkg", name), "w").close()
    # The scratch root has no libraries: their absence is not what is tested.
    installed = run(["dpkg", "--root=" + root, "--force-depends", "--no-triggers", "-i", deb])
    if installed.returncode != 0:
        raise RuntimeError("dpkg -i failed: %r" % installed.stderr)


def tearDownModule():
    if scratch is not None:
        shutil.rmtree(scratch)


def in_root(path):
    return os.path.join(root, path.lstrip("/"))


class Package(unittest.TestCase):
    def test_files_as_dpkg_lists_them(self):
        listed = run(["dpkg", "--root=" + root, "-L", "trellow"])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        files = sorted(path for path in listed.stdout.decode().split()
                       if os.path.isfile(in_root(path)))
        self.assertEqual(files, EXPECTED_FILES)
        for program in ("/usr/bin/trellow", "/usr/bin/trellow-cli"):
            self.assertTrue(os.access(in_root(program), os.X_OK), program)

    def test_control_fields(self):
        def field(name):
            return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()

        self.assertEqual(field("Package"), "trellow")
        self.assertEqual(field("Version"), project_version())
        self.assertEqual(field("Architecture"),
                         run(["dpkg", "--print-architecture"]).stdout.decode().strip())
        self.assertEqual(field("Section"), "utils")
        self.assertEqual(field("Priority"), "optional")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertTrue(field("Homepage").startswith("http"))
        self.assertTrue(field("Description").startswith(
            "record which processes start and end while it runs\n"))
        # dpkg-shlibdeps: the Qt 6 runtime, libbpf (the eBPF source) and
        # libsystemd (trellow-cli --from reads journals), with versions.
        depends = [d.strip() for d in field("Depends").split(",")]
        names = {d.split()[0] for d in depends}
        for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                        "libbpf1", "libsystemd0"):
            self.assertIn(library, names, depends)
        self.assertTrue(any(d.startswith("libqt6core6 (>= ") for d in depends), depends)

    def test_installs_on_this_machine_with_its_dependencies(self):
        simulated = run(["dpkg", "--dry-run", "-i", deb])
        self.assertEqual(simulated.returncode, 0, simulated.stderr)
        version = run([in_root("/usr/bin/trellow-cli"), "--version"])
        self.assertEqual(version.stdout.decode(), "trellow-cli %s\n" % project_version())

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb])
        report = result.stdout.decode()
        self.assertEqual(result.returncode, 0, report)
        self.assertNotRegex(report, r"(?m)^E: ", report)

    def test_manual_pages_lint_clean(self):
        for page in ("trellow.1.gz", "trellow-cli.1.gz"):
            with self.subTest(page=page):
                path = in_root("/usr/share/man/man1/" + page)
                text = run(["gzip", "-dc", path]).stdout
                self.assertRegex(text.decode(), r'\.TH TRELLOW(-CLI)? 1 \S+ "Trellow %s"'
                                 % re.escape(project_version()))
                mandoc = run(["mandoc", "-T", "lint"], input=text)
                self.assertEqual(mandoc.stdout + mandoc.stderr, b"")
                groff = run(["groff", "-ww", "-man", "-Tutf8", "-z"], input=text)
                self.assertEqual((groff.returncode, groff.stderr), (0, b""))
                rendered = run(["man", "--warnings", "-l", path],
                               env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual((rendered.returncode, rendered.stderr), (0, b""))
                self.assertIn(b"--version", rendered.stdout)

    def test_appstream_metadata_validates(self):
        path = in_root("/usr/share/metainfo/org.example.trellow.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", path])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(path) as f:
            text = f.read()
        self.assertIn('<release version="%s"' % project_version(), text)
        self.assertIn("<screenshot", text)
        self.assertIn('<launchable type="desktop-id">trellow.desktop</launchable>', text)

    def test_desktop_entry_validates(self):
        result = run(["desktop-file-validate", in_root("/usr/share/applications/trellow.desktop")])
        self.assertEqual((result.returncode, result.stdout), (0, b""))

    def test_systemd_unit_verifies(self):
        unit = in_root("/usr/lib/systemd/system/trellow-cli.service")
        with open(unit) as f:
            text = f.read()
        exec_start = re.search(r"(?m)^ExecStart=(.*)$", text).group(1).split()
        self.assertEqual(exec_start, ["/usr/bin/trellow-cli", "--format", "journal", "--time",
                                      "iso", "--new-only", "--max-rows", "1000000", "--csv",
                                      "/var/lib/trellow/history.csv"])
        self.assertRegex(text, r"(?m)^Restart=on-failure$")
        # Bounded whatever other users run: rows, memory and threads.
        self.assertRegex(text, r"(?m)^MemoryMax=\S+$")
        self.assertRegex(text, r"(?m)^TasksMax=\d+$")
        self.assertRegex(text, r"(?m)^StateDirectory=trellow$")
        for kept_whole in ("ProtectProc=", "ProcSubset=", "PrivateNetwork=", "PrivateUsers="):
            self.assertNotIn(kept_whole, text, "would hide processes or event sources")
        self.assertRegex(text, r"(?m)^RestrictAddressFamilies=.*AF_NETLINK")
        self.assertRegex(text, r"(?m)^SystemCallFilter=.*fanotify_init")
        # The program is not on this machine's /usr/bin: verify a copy that
        # names the one in the scratch root, and find the manual page there.
        checked = os.path.join(scratch, "trellow-cli.service")
        with open(checked, "w") as f:
            f.write(text.replace("/usr/bin/trellow-cli", in_root("/usr/bin/trellow-cli")))
        result = run(["systemd-analyze", "verify", checked],
                     env=dict(os.environ, MANPATH=in_root("/usr/share/man")))
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))

    def test_fleet_examples_verify(self):
        examples = in_root("/usr/share/doc/trellow/examples")
        with open(os.path.join(examples, "trellow-export-upload.service")) as f:
            text = f.read()
        # The recorder keeps its own unit's sandbox; only the uploader, run
        # as nobody, needs the Internet families.
        exec_start = re.search(r"(?m)^ExecStart=(.*)$", text).group(1)
        self.assertIn("/usr/bin/trellow-cli --format export ", exec_start)
        self.assertIn("setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/curl",
                      exec_start)
        self.assertIn("--cacert /etc/trellow/collector-ca.crt", exec_start)
        with open(in_root("/usr/lib/systemd/system/trellow-cli.service")) as f:
            service = f.read()
        for setting in ("SystemCallFilter", "ProtectSystem", "MemoryMax", "NoNewPrivileges"):
            with self.subTest(setting=setting):
                self.assertEqual(re.findall(r"(?m)^%s=.*$" % setting, text),
                                 re.findall(r"(?m)^%s=.*$" % setting, service))
        with open(os.path.join(examples, "trellow-collector.service")) as f:
            collector = f.read()
        # HTTPS only, the key handed over as a credential.
        self.assertRegex(collector, r"(?m)^ExecStart=\S+ --listen-https=19532 "
                                    r"--key=%d/collector.key --cert=%d/collector.crt ")
        self.assertNotIn("--listen-http=", collector)
        # Checked as this machine would run them: the programs they name
        # come from systemd-journal-remote (TRELLOW_PACKAGE_PACKAGES), the
        # recorder from the scratch root.
        checked = []
        for name in ("trellow-collector.service", "trellow-export-upload.service"):
            path = os.path.join(scratch, name)
            with open(os.path.join(examples, name)) as f:
                unit = f.read()
            with open(path, "w") as f:
                f.write(unit.replace("/usr/bin/trellow-cli", in_root("/usr/bin/trellow-cli")))
            checked.append(path)
        # Their pages: trellow-cli's in the scratch root, the collector's
        # where the system keeps its own (the trailing colon).
        result = run(["systemd-analyze", "verify"] + checked,
                     env=dict(os.environ, MANPATH=in_root("/usr/share/man") + ":"))
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))

    def test_bash_completion(self):
        script = in_root("/usr/share/bash-completion/completions/trellow-cli")
        cases = [
            ("trellow-cli --fo", "--format"),
            ("trellow-cli --format j", "jsonl journal"),
            ("trellow-cli --format e", "export"),
            ("trellow-cli --time ", "local iso"),
            ("trellow-cli --new", "--new-only"),
            ("trellow-cli --fr", "--from"),
            ("trellow-cli --ma", "--max-rows --max-args-bytes --machine"),
            ("trellow --v", "--version"),
            ("trellow --c", "--csv"),
            ("trellow-cli --po", "--poll-only"),
            ("trellow-cli --max", "--max-rows --max-args-bytes"),
            ("trellow --m", "--max-rows --max-args-bytes"),
            ("trellow --l", "--last"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                words = line.split(" ")
                program = ('source "$1"; COMP_WORDS=(%s); COMP_CWORD=%d; '
                           '"$(complete -p %s | sed "s/.*-F \\([^ ]*\\) .*/\\1/")"; '
                           'echo "${COMPREPLY[*]}"') % (
                    " ".join("'%s'" % w for w in words), len(words) - 1, words[0])
                result = run(["bash", "-c", program, "bash", script])
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout.decode().strip(), expected)


if __name__ == "__main__":
    unittest.main()
