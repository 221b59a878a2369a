#!/usr/bin/env python3
"""corvana-cli as a process: what only a real process shows (terminals, pipes, full disks,
the toolkit's warnings), its formats read back by independent parsers, and its help, manual page
and bash completion kept in step.

Usage: cli_process.py CORVANA_CLI DIST_FOLDER
"""
import csv
import fcntl
import io
import json
import os
import pty
import re
import resource
import signal
import sqlite3
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

CLI = DIST = None

HOSTILE = {
    "comma, in@x": 9,
    'quote "in" it@x': 8,
    "new\nline@x": 7,
    "cr\rlone@x": 6,
    "tab\there@x": 5,
    "bell\x07 esc\x1b[2J@x": 4,
    "dörte@bücher.example": 3,
}


def run(*args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([CLI, *args], **kw)


def limit_file_size(size):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


class CliProcess(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.db = os.path.join(self.dir, "stats.mdb")
        self.assertEqual(run("--db", self.db, "init").returncode, 0)
        con = sqlite3.connect(self.db)
        rows = [(a, n, 0, n, 0) for a, n in HOSTILE.items()]
        con.executemany("INSERT INTO Usage VALUES (?, ?, ?, ?, ?)", rows)
        # An ID whose bytes are not UTF-8, as a hand-edited file may hold.
        con.execute("INSERT INTO Usage VALUES (CAST(X'6261ff64407879' AS TEXT), 2, 0, 2, 0)")
        con.commit()
        con.close()

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def device(self, name, minor):
        """A full (7) or null (3) device made in the test's folder, so that a fault that replaces
        it with a file spoils the copy, never the machine's /dev."""
        path = self.path(name)
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, minor))
        except PermissionError:
            self.skipTest("making device nodes needs root")
        return path

    def assertOneLineError(self, result, status=1, contains=""):
        self.assertEqual(result.returncode, status, result.stderr)
        err = result.stderr.decode("utf-8", "replace")
        self.assertTrue(err.startswith("corvana-cli: ") and err.count("\n") == 1, repr(err))
        self.assertIn(contains, err)

    # --- formats, read back by Python's own parsers ---

    def test_csv_parses_back(self):
        r = run("--db", self.db, "report", "total-in", "--all", "--format", "csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        self.assertEqual(rows[0], ["rank", "address", "messages"])
        got = {row[1]: int(row[2]) for row in rows[1:]}
        for address, count in HOSTILE.items():
            self.assertEqual(got.pop(address), count)
        (odd,) = got  # the invalid bytes arrive as one valid, whole field
        self.assertTrue(odd.startswith("ba") and odd.endswith("d@xy"), odd)
        self.assertEqual([row[0] for row in rows[1:]], [str(i) for i in range(1, len(rows))])

        r = run("--db", self.db, "activity", "--format=csv")
        rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        self.assertEqual(len(rows), 14)
        self.assertEqual(rows[13][:4], ["13", "Total", "0", "0"])

    def test_json_parses_back(self):
        r = run("--db", self.db, "report", "latest-in", "--format", "json", "--top", "3")
        doc = json.loads(r.stdout)
        self.assertEqual(doc["report"], "latest-in")
        self.assertEqual([row["address"] for row in doc["rows"]], list(HOSTILE)[:3])
        self.assertEqual([row["messages"] for row in doc["rows"]], [9, 8, 7])
        r = run("--db", self.db, "report", "total-in", "--format", "json", "--all", "-o", "-")
        self.assertEqual(len(json.loads(r.stdout)["rows"]), len(HOSTILE) + 1)
        months = json.loads(run("--db", self.db, "activity", "--format", "json").stdout)
        self.assertEqual(len(months["months"]), 12)
        self.assertIsInstance(months["total"]["received"], int)

    # --- every write checked ---

    def test_failed_standard_output(self):
        with open(self.device("full", 7), "wb") as full:
            self.assertOneLineError(run("--db", self.db, "report", "total-in", stdout=full),
                                    contains="No space left on device")
        read_end, write_end = os.pipe()
        os.close(read_end)  # a reader that went away
        try:
            r = run("--db", self.db, "activity", stdout=write_end)
        finally:
            os.close(write_end)
        self.assertOneLineError(r, contains="Broken pipe")

    def test_failed_file_write_keeps_old_file(self):
        for args in (["report", "total-in", "-o"], ["activity", "--png"]):
            out = self.path("out")
            with open(out, "wb") as f:
                f.write(b"the old file")
            r = run("--db", self.db, *args, out, preexec_fn=limit_file_size(5),
                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self.assertOneLineError(r, contains="File too large")
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"the old file")
            self.assertEqual(sorted(os.listdir(self.dir)), ["out", "stats.mdb"])

    def test_devices_written_in_place(self):
        full, null = self.device("full", 7), self.device("null", 3)
        for args in (["report", "total-in", "-o"], ["activity", "--png"]):
            r = run("--db", self.db, *args, full)
            self.assertOneLineError(r, contains='"%s": No space left on device' % full)
            self.assertEqual(run("--db", self.db, *args, null).returncode, 0)
            for device in (full, null):
                self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))

    def test_png_to_standard_output(self):
        r = run("--db", self.db, "activity", "--png", "-", "--size=200x100")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"\x89PNG\r\n\x1a\n"))
        self.assertEqual(struct.unpack(">II", r.stdout[16:24]), (200, 100))
        self.assertEqual(r.stderr, b"")

    # --- terminals ---

    def run_on_terminal(self, args, columns=80, stream="stdout"):
        leader, follower = pty.openpty()
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        kw = {stream: follower}
        proc = subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL,
                                **{"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **kw})
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        proc.communicate()
        os.close(leader)
        return proc, shown

    def test_control_characters_escaped_on_terminal_only(self):
        proc, shown = self.run_on_terminal(["--db", self.db, "report", "total-in"])
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"bell\\x07 esc\\x1B[2J@x (4)", shown)
        self.assertIn(b"cr\\x0Dlone@x (6)", shown)
        self.assertNotIn(b"\x1b", shown)
        self.assertNotIn(b"\x07", shown)
        piped = run("--db", self.db, "report", "total-in").stdout
        self.assertIn(b"bell\x07 esc\x1b[2J@x (4)\n", piped)

    def test_messages_escaped_on_terminal_only(self):
        """A log's name in a message must not retitle or clear the terminal, nor turn its text
        around; a pipe gets the name's bytes as they are."""
        log = self.path("evil\x1b]0;owned\x07\x1b[2J\u202e.log")
        proc, shown = self.run_on_terminal(["--db", self.db, "process", log], stream="stderr")
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"evil\\x1B]0;owned\\x07\\x1B[2J\\u202E.log", shown)
        self.assertNotIn(b"\x1b", shown)
        self.assertNotIn("\u202e".encode(), shown)
        piped = run("--db", self.db, "process", log).stderr
        self.assertIn(os.fsencode(log), piped)

    def test_progress_bar_ends_full_and_fits(self):
        log = self.path("mail.log")
        with open(log, "w") as f:
            for i in range(200000):
                f.write(f"[I] Aug 01 SMTP Server: New mail posted to POP3 folder. To: u{i % 50}@x, F\n")
        for columns in (40, 100):
            proc, shown = self.run_on_terminal(["--db", self.db, "process", log], columns, "stderr")
            self.assertEqual(proc.returncode, 0, proc.stderr)
            updates = shown.replace(b"\r\n", b"\n").split(b"\r")[1:]
            self.assertTrue(updates, shown)
            for update in updates:
                self.assertLessEqual(len(update.rstrip(b"\n")), columns - 1, update)
            last = updates[-1].decode()
            self.assertIn("100.0%", last)
            self.assertNotIn(".", last[last.index("[") + 1:last.index("]")])

    # --- closed standard files ---

    def run_closed(self, what, *args):
        """The program started with standard input or output closed (<&- or >&-)."""
        return subprocess.run(["sh", "-c", 'exec "$0" "$@" %s' % what, CLI, *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_summary_lost_after_the_counts_are_stored(self):
        """Once the counts are committed a summary that cannot be written is no failed run, or a
        retry would count the log twice: its own exit status, and a line that says so."""
        log = self.path("mail.log")
        with open(log, "wb") as f:
            f.write(b"[I] Aug 01 SMTP Client: Sent To: a@b, From: c@d\n")
        def to_full_device():
            with open(self.device("full", 7), "wb") as full:
                return run("--db", self.db, "process", log, stdout=full)

        runs = [(lambda: self.run_closed(">&-", "--db", self.db, "process", log), "it is closed")]
        if os.geteuid() == 0:
            runs.append((to_full_device, "No space left"))
        for count, (start, reason) in enumerate(runs, 1):
            r = start()
            self.assertEqual(r.returncode, 3, r.stderr)
            lines = r.stderr.decode().splitlines()
            self.assertEqual(len(lines), 2, lines)
            self.assertIn("Cannot write to standard output: " + reason, lines[0])
            self.assertIn('The counts were stored in "%s"' % self.db, lines[1])
            con = sqlite3.connect(self.db)
            (sent,) = con.execute("SELECT TotalOut FROM Usage WHERE ID = 'c@d'").fetchone()
            con.close()
            self.assertEqual(sent, count)

    def test_closed_standard_input_is_said_so(self):
        r = self.run_closed("<&-", "--db", self.db, "process", "-")
        self.assertOneLineError(r, contains='"standard input": it is closed')
        r = self.run_closed(">&-", "--db", self.db, "report", "total-in")
        self.assertOneLineError(r, contains="Cannot write to standard output: it is closed.")

    # --- one line of error, never the toolkit's ---

    def test_odd_logs_give_one_line(self):
        cases = [("/dev/zero", "not a regular file"), ("/dev/urandom", "not a regular file"),
                 ("/dev/stdin", "Bad MAIL.LOG file"), ("", "The log file name is empty."),
                 (self.dir, "is a folder"), (self.path("none.log"), "No such file or directory")]
        for log, reason in cases:
            with self.subTest(log=log):
                r = run("--db", self.db, "process", log, stdin=subprocess.PIPE)
                self.assertOneLineError(r, contains=reason)
        piped = run("--db", self.db, "process", "-", "--format=json",
                    input=b"[I] Aug 01 SMTP Client: Sent To: a@b, From: c@d\n")
        self.assertEqual(json.loads(piped.stdout)["run"]["sent"], 1, piped.stderr)
        piped = run("--db", self.db, "process", "-", input=b"[I] Aug 01 x\n")
        self.assertIn(b"Logs read:                       1 (standard input)\n", piped.stdout)
        self.assertOneLineError(
            run("--db", self.db, "activity", "--png", self.path("no/such/folder/c.png")),
            contains="No such file or directory")

    def test_named_pipe_is_read_once(self):
        """A short log written into a named pipe at once, its writer gone before the run reads
        it: the log is in the pipe alone, so nothing may open the pipe and close it again."""
        fifo, log = self.path("mail.fifo"), self.path("mail.log")
        os.mkfifo(fifo)
        with open(log, "wb") as f:
            f.write(b"".join(b"[I] Aug 01 SMTP Client: Sent To: a@b, From: c%d@d\n" % i
                             for i in range(50)))
        writer = subprocess.Popen(["sh", "-c", 'exec cat "$0" > "$1"', log, fifo])
        try:
            r = run("--db", self.db, "process", fifo, "--format=json", timeout=20)
        finally:
            writer.kill()
            writer.wait()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["run"]["sent"], 50)

    def test_changed_pipe_is_refused(self):
        """A log seen before that has changed must be counted from its start, which a pipe cannot
        give again: the run is refused and changes nothing."""
        lines = [b"[I] Aug 01 SMTP Client: Sent To: a@b, From: c%d@d\n" % i for i in range(600)]
        others = [b"[I] Sep 01 SMTP Client: Sent To: a@b, From: z%d@d\n" % i for i in range(400)]
        for name, changed in (("shorter", lines[:300]), ("rewritten", lines[:300] + others)):
            with self.subTest(name):
                db = self.path(name + ".mdb")
                self.assertEqual(run("--db", db, "init").returncode, 0)
                first = run("--db", db, "process", "--incremental", "-", input=b"".join(lines))
                self.assertEqual(first.returncode, 0, first.stderr)
                with open(db, "rb") as f:
                    before = f.read()
                r = run("--db", db, "process", "--incremental", "-", input=b"".join(changed))
                self.assertOneLineError(r, contains="cannot be read again")
                with open(db, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_journal_read_on_with_its_cursor_file(self):
        """Logs kept by the journal: each night's run reads on from where the journal's own cursor
        file says the last one stopped, and the nights add up to one run over every line."""
        remote = "/lib/systemd/systemd-journal-remote"
        if not os.path.exists(remote):
            self.skipTest("systemd-journal-remote is not installed")
        sample = os.path.join(os.path.dirname(DIST), "samples", "mail.log")
        with open(sample, "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        journal, cursor = self.path("koru.journal"), self.path("cursor")
        nightly, whole = self.path("nightly.mdb"), self.path("whole.mdb")
        for db in (nightly, whole):
            self.assertEqual(run("--db", db, "init").returncode, 0)
        thirds = [lines[: len(lines) // 3], lines[len(lines) // 3: 2 * len(lines) // 3],
                  lines[2 * len(lines) // 3:]]
        written = 0
        for night, part in enumerate(thirds):
            export = "".join(
                "__REALTIME_TIMESTAMP=%d\n__MONOTONIC_TIMESTAMP=%d\n"
                "_BOOT_ID=0123456789abcdef0123456789abcdef\nMESSAGE=%s\n\n"
                % (1700000000000000 + written + i, written + i + 1, line)
                for i, line in enumerate(part))
            written += len(part)
            subprocess.run([remote, "--output=" + journal, "-"], input=export.encode(),
                           check=True, capture_output=True)
            read = subprocess.Popen(["journalctl", "--file", journal, "-o", "cat",
                                     "--cursor-file", cursor], stdout=subprocess.PIPE)
            counted = run("--db", nightly, "process", "-", stdin=read.stdout)
            read.stdout.close()
            self.assertEqual(read.wait(), 0)
            self.assertEqual(counted.returncode, 0, counted.stderr)
        with open(sample, "rb") as f:
            self.assertEqual(run("--db", whole, "process", "-", stdin=f).returncode, 0)
        for args in (["report", "total-in", "--all"], ["report", "total-out", "--all"]):
            self.assertEqual(run("--db", nightly, *args).stdout, run("--db", whole, *args).stdout)

        def months(db):  # the month table without its update times, which are the runs' own
            table = run("--db", db, "activity", "--format", "csv").stdout.decode()
            return [row[:4] for row in csv.reader(io.StringIO(table))]
        self.assertEqual(months(nightly), months(whole))

    def test_piped_log_with_a_long_first_line_is_counted(self):
        """A pipe cannot be looked ahead in: a first line longer than the reader looks at is
        read, not taken for one still being written, and an unended one is held back."""
        head = b"[I] Jan 01 00:00:00 SMTP Server: Connection from " + b"9" * (2 << 20)
        lines = b"".join(b"[I] Jan 02 10:00:00 SMTP Server: New mail posted to POP3 folder. "
                         b"To: u%d@x, y\n" % i for i in range(50))
        for log, received in ((head + b"\n" + lines, 50), (head, 0)):
            with self.subTest(received=received):
                db = self.path("piped%d.mdb" % received)
                self.assertEqual(run("--db", db, "init").returncode, 0)
                r = run("--db", db, "process", "--incremental", "--format", "json", "-",
                        input=log)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(json.loads(r.stdout)["run"]["received"], received)

    def test_standard_input_named_once(self):
        """Two readers of one pipe would each get a part of its text."""
        log = b"".join(b"[I] Aug 01 SMTP Client: Sent To: a@b, From: c%d@d\n" % i for i in range(9000))
        for logs in (["-", "-"], ["-", "/dev/stdin"], ["/dev/stdin", "--incremental", "-"]):
            with self.subTest(logs=logs):
                with open(self.db, "rb") as f:
                    before = f.read()
                r = run("--db", self.db, "process", *logs, input=log)
                self.assertOneLineError(r, contains="can be read only once")
                with open(self.db, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_address_arguments_read_as_log_lines(self):
        """An address typed as the log's bytes finds what its line was counted under (a line
        that is not UTF-8 is read as Latin-1), and bytes that are not UTF-8 never find an address
        that holds U+FFFD."""
        log = self.path("latin1.log")
        with open(log, "wb") as f:
            f.write(b"[I] Nov 02 10:00:00 SMTP Client: Sent To: r@x, From: caf\xe9@x\n"
                    b"[I] Nov 02 10:00:00 SMTP Client: Sent To: r@x, From: rep\xef\xbf\xbd@x\n")
        self.assertEqual(run("--db", self.db, "process", "--as-of", "2026-12-15", log).returncode, 0)
        for arg, option, sent in ((b"caf\xe9@x", [], 1), (b"CAF\xe9@X", [], 1),
                                  (b"caf\xc3\xa9@x", [], 1), (b"x", ["--domain"], 2),
                                  (b"rep\xff@x", [], None), (b"\xff", ["--domain"], None)):
            with self.subTest(arg=arg):
                r = run("--db", self.db, "history", "--format", "json", *option, arg)
                self.assertEqual(r.returncode, 0, r.stderr)
                months = json.loads(r.stdout)["months"]
                self.assertEqual(months[0]["sent"] if months else None, sent)
        # A file name is no log text: bytes that are not UTF-8 never name the file whose name
        # is their Latin-1 reading.
        os.rename(self.db, self.path("caf\u00e9.mdb"))
        with open(self.path("caf\u00e9.mdb"), "rb") as f:
            before = f.read()
        r = run("--db", os.fsencode(self.dir) + b"/caf\xe9.mdb", "process", log)
        self.assertOneLineError(r, contains="does not exist")
        with open(self.path("caf\u00e9.mdb"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_removed_current_folder_names_no_database(self):
        """A relative name in a folder that was removed is never taken from the root."""
        gone = self.path("gone")
        name = "corvana-test-%d.mdb" % os.getpid()
        for args in (["--db", name, "init"], ["init"]):
            with self.subTest(args=args):
                os.mkdir(gone)
                r = subprocess.run(["sh", "-c", 'cd "$1" && rmdir "$1" && shift && exec "$@"',
                                    "sh", gone, CLI, *args],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertOneLineError(r, contains="current folder no longer exists")
                self.assertFalse(os.path.exists("/" + name) or os.path.exists("/Corvana.mdb"))

    def test_database_names_are_file_names(self):
        for name in ("", ":memory:", "file:x.mdb?mode=rwc"):
            with self.subTest(name=name):
                r = run("--db", name, "init", cwd=self.dir)
                if not name:
                    self.assertOneLineError(r, status=2, contains="--db needs a file name")
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.isfile(self.path(name)))
                for command in (["report", "total-in"], ["activity"], ["restart", "--yes"]):
                    self.assertIn(run("--db", name, *command, cwd=self.dir).returncode, (0, 1))
                self.assertEqual(run("--db", name, "activity", cwd=self.dir).returncode, 0)

    # --- help, manual page and completion in step ---

    def test_help_manual_and_completion_agree(self):
        top = run("--help").stdout.decode()
        commands = re.findall(r"^  ([a-z]+) ", top.split("Commands:\n")[1].split("\n\n")[0], re.M)
        self.assertEqual(commands, [
            "init", "process", "report", "activity", "history", "html", "restart"])

        def options_of(command):
            text = run(command, "--help").stdout.decode().split("Options:\n")[1]
            found = set()
            for short, long in re.findall(r"^  (?:(-\w), )?(--[\w-]+)", text, re.M):
                found |= {long, short} - {""}
            return found

        everywhere = set.intersection(*(options_of(c) for c in commands))
        self.assertEqual(everywhere, {"--db", "-h", "--help", "--version"})
        with open(os.path.join(DIST, "corvana-cli.1")) as f:
            manual = f.read().replace("\\-", "-")
        with open(os.path.join(DIST, "corvana-cli.bash")) as f:
            completion = f.read()

        def man_section(start, end_marks=(".SS ", ".SH ")):
            body = manual.split(start, 1)[1]
            ends = [body.find(m) for m in end_marks if body.find(m) >= 0]
            return body[:min(ends)] if ends else body

        def words(text):
            return set(text.split())

        listed = re.search(r'local commands="([^"]*)"', completion).group(1)
        self.assertEqual(listed.split(), commands)
        self.assertEqual(words(re.search(r'local global="([^"]*)"', completion).group(1)),
                         everywhere)
        global_section = man_section(".SH OPTIONS\n", (".SH ",))
        for option in everywhere:
            self.assertRegex(global_section, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
        for command in commands:
            with self.subTest(command=command):
                own = options_of(command) - everywhere
                branch = re.search(r"^\s+" + command + r'\) options="([^"]*)"', completion, re.M)
                self.assertIsNotNone(branch, f"completion has no branch for {command}")
                self.assertEqual(words(branch.group(1)), own)
                section = man_section(f".SS {command}")
                mentioned = set(re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", section))
                self.assertEqual(mentioned - everywhere, own, f"man page section {command}")

    def test_defaults_agree(self):
        # Every "(default: ...)" of the help is what the manual page says for that option.
        def described(text):
            entries, current = {}, None
            for line in text.split("Options:\n")[1].split("\n"):
                m = re.match(r"^  (?:-\w, )?(--[\w-]+)\S*\s+(.*)", line)
                if m:
                    current = m.group(1)
                    entries[current] = m.group(2)
                elif current and line.startswith("     "):
                    entries[current] += " " + line.strip()
                else:
                    current = None
            return {o: d.group(1) for o, t in entries.items()
                    if (d := re.search(r"\(default: ([^)]*)\)", t))}

        with open(os.path.join(DIST, "corvana-cli.1")) as f:
            manual = f.read().replace("\\-", "-")

        def man_entry(option):
            m = re.search(r"^\.(?:BI|BR|B) [^\n]*(?<![\w-])" + re.escape(option)
                          + r"(?![\w-])[^\n]*\n(.*?)(?=^\.(?:TP|SS|SH))", manual, re.M | re.S)
            self.assertIsNotNone(m, f"the manual page has no entry for {option}")
            return " ".join(m.group(1).split())

        def key_words(default):
            words = re.findall(r"[\w.]*\d[\w.]*|\w+\.\w+", default) or [default]
            return words + (["data folder"] if "data folder" in default else [])

        seen = {}
        for command in ["init", "process", "report", "activity", "restart"]:
            seen.update(described(run(command, "--help").stdout.decode()))
        self.assertIn("--size", seen)
        for option, default in seen.items():
            with self.subTest(option=option):
                entry = man_entry(option)
                for word in key_words(default):
                    self.assertIn(word, entry, f"{option}: help says default {default!r}")
        top = " ".join(run("--help").stdout.decode().split())
        self.assertIn(f"FILE (default: {' '.join(seen['--db'].split())})", top)

    def test_completion_of_option_values(self):
        # --format value, --format=value and a begun --format=j complete alike.
        script = os.path.join(DIST, "corvana-cli.bash")

        def complete(*words):
            quoted = " ".join("'%s'" % w for w in words)
            out = subprocess.run(
                ["bash", "-c", f'source "$0"; COMP_WORDS=({quoted}); '
                 f'COMP_CWORD={len(words) - 1}; _corvana_cli; echo "${{COMPREPLY[*]}}"', script],
                stdout=subprocess.PIPE, check=True).stdout.decode().split()
            return out

        cases = [
            (("corvana-cli", "report", "--format", ""), ["text", "csv", "json"]),
            (("corvana-cli", "report", "--format", "="), ["text", "csv", "json"]),
            (("corvana-cli", "report", "--format", "=", "j"), ["json"]),
            (("corvana-cli", "process", "--format", "="), ["text", "json"]),
            (("corvana-cli", "report", "--format=c"), ["--format=csv"]),
            (("corvana-cli", "report", "--by", "=", "d"), ["domain"]),
            (("corvana-cli", "report", "--by", "="), ["address", "domain"]),
            # The database given as --db=FILE is not taken for the command.
            (("corvana-cli", "--db", "=", "k.mdb", "rep"), ["report"]),
            (("corvana-cli", "--db", "=", "k.mdb", "report", "--fo"), ["--format"]),
            (("corvana-cli", "--db", "k.mdb", "report", "--fo"), ["--format"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words), expected)

if __name__ == "__main__":
    CLI, DIST = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
