#!/usr/bin/env python3
"""Starts the real trellow binary where no display can be had: --help,
--version and a bad argument work without one, and a start without a
display ends with one line on stderr and status 1 rather than Qt's abort; a
history to open that cannot be read ends with its reason and status 1."""
import os
import subprocess
import sys
import tempfile
import unittest

TRELLOW = sys.argv.pop(1)


def run(args, **env):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    clean.update(env)
    return subprocess.run([TRELLOW] + args, env=clean, capture_output=True, timeout=60)


class DesktopStart(unittest.TestCase):
    def test_help_and_version_need_no_display(self):
        for flag in ("--help", "-h"):
            result = run([flag])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.startswith(b"Usage: trellow [OPTION]... [FILE]\n"))
            self.assertIn(b"--version", result.stdout)
            self.assertEqual(result.stderr, b"")
        result = run(["--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, rb"^trellow \d+(\.\d+)+\n$")

    def test_qt_options_are_left_to_qt(self):
        result = run(["-platform", "offscreen", "--version"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, rb"^trellow \d+(\.\d+)+\n$")
        # A platform chosen on the command line is tried, not taken for none.
        result = run(["-platform", "no-such-platform"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(b"trellow: cannot connect to the display"),
                        result.stderr)

    def test_bad_argument_points_to_the_help(self):
        result = run(["--bogus"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"trellow: unknown option '--bogus'\nTry 'trellow --help'.\n")

    def test_no_display_is_one_line_and_status_1(self):
        cases = [
            ({}, b"trellow: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            # Nothing listens there: the platform plugin fails to connect.
            ({"DISPLAY": ":4093"}, b"trellow: cannot connect to the display (DISPLAY=':4093')"),
            ({"QT_QPA_PLATFORM": "no-such-platform"},
             b"trellow: cannot connect to the display (QT_QPA_PLATFORM='no-such-platform')"),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                result = run([], **env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(expected), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_a_history_that_cannot_be_opened_is_said_and_nothing_records(self):
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "other.csv")
            with open(other, "wb") as f:
                f.write(b"Name,Size\r\n/a,1\r\n")
            state = os.path.join(folder, "state")
            cases = [
                ([os.path.join(folder, "none.csv")], b"none.csv: "),
                ([other], other.encode() + b": line 1: "),
                (["--last"], b"trellow: --last: no history was kept in " +
                 state.encode() + b"/trellow\n"),
            ]
            for args, expected in cases:
                with self.subTest(args=args):
                    result = run(["-platform", "offscreen"] + args, XDG_STATE_HOME=state)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(expected, result.stderr)
                    # Nothing was recorded, so nothing was kept.
                    self.assertFalse(os.path.exists(os.path.join(state, "trellow")))


if __name__ == "__main__":
    unittest.main()
