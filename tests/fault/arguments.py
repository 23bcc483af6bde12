"""The command line as the system hands it over, through the real executable: every argument is passed
as one element of a list, with no shell, as a management tool passes it. Three tables:

- command lines: every mode with quoted values in one argument, split, empty, miscased, duplicated and
  unknown switches, the licence inside another token, --help and --version. Each row says the exit code,
  the reason the log ends with and where the bundle must be afterwards (or that nothing was made);
- folder names: emoji, combining marks, control characters, bytes that are not UTF-8 and paths past the
  system's limits, in the VST3 folder and in the home folder, each installed, verified, told by /STATUS
  (parsed strictly, and by jq) and removed, ending with nothing of the installation left; the names a
  removal keeps and /VERIFY reports are written by the one escaping rule;
- a SIGTERM 0 to 10 ms after the start of an installation and of /STATUS: it ends as a signal later
  does, with exit 3 and the log, never killed outright.

Usage: arguments.py INSTALLER SHIM ARCHIVE
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import payload_items

BUNDLE = "Solar Canyon.vst3"
NOTHING = "nothing"   # the run makes nothing in the home folder


class Root:
    """A throwaway root: the home folder and every folder the installer may touch below it."""

    def __init__(self, home_name=b"home"):
        self.path = tempfile.mkdtemp(prefix="arguments-").encode()
        self.home = os.path.join(self.path, home_name)
        os.makedirs(self.home)
        self.log = os.path.join(self.path, b"run log.txt")

    def environment(self):
        env = {k: v for k, v in os.environb.items() if not k.startswith(b"FAULT_") and k != b"DISPLAY"}
        env.update({b"HOME": self.home, b"TMPDIR": os.path.join(self.path, b"tmp"), b"LANG": b"C"})

        for name in (b"CACHE", b"STATE", b"CONFIG", b"DATA", b"RUNTIME"):
            env[b"XDG_" + name + (b"_DIR" if name == b"RUNTIME" else b"_HOME")] = os.path.join(self.path, name.lower())

        os.makedirs(env[b"TMPDIR"], exist_ok=True)
        return env

    def run(self, installer, arguments, env=None):
        arguments = [a.replace(b"{H}", self.home).replace(b"{R}", self.path) if isinstance(a, bytes) else
                     a.replace("{H}", os.fsdecode(self.home)).replace("{R}", os.fsdecode(self.path)) for a in arguments]
        return subprocess.run([installer] + arguments, env=env or self.environment(), capture_output=True, timeout=300)

    def home_entries(self):
        return [os.path.relpath(os.path.join(folder, name), self.home)
                for folder, folders, files in os.walk(self.home) for name in folders + files]

    def last_log_line(self, path=None):
        try:
            with open(path or self.log, "rb") as f:
                return f.read().decode("utf-8", "replace").rstrip("\n").split("\n")[-1]
        except OSError:
            return None

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def installation(*extra):
    return ["/S", "/ACCEPTLICENSE"] + list(extra) + ["/LOG={R}/run log.txt"]


def maintenance(*arguments):
    return list(arguments) + ["/LOG={R}/run log.txt"]


# Description, arguments, exit code, the log's last line (None: no log is asked for), and where the
# bundle is afterwards, relative to the home (NOTHING: the home folder stays empty).
COMMAND_LINES = [
    ("a quoted value in one argument", installation('/VST3DIR="{H}/My Plug-Ins/VST3"'), 0, "result: 0 none", "My Plug-Ins/VST3"),
    ("a whole argument in quotes", installation('"/VST3DIR={H}/My Plug-Ins/VST3"'), 0, "result: 0 none", "My Plug-Ins/VST3"),
    ("a value in single quotes", installation("/VST3DIR='{H}/My Plug-Ins/VST3'"), 0, "result: 0 none", "My Plug-Ins/VST3"),
    ("spaces in one argument, unquoted", installation("/VST3DIR={H}/My Plug-Ins/VST3"), 0, "result: 0 none", "My Plug-Ins/VST3"),
    ("a value split in two arguments", installation("/VST3DIR={H}/My", "Plug-Ins/VST3"), 2,
     "result: 2 switchNotUnderstood", NOTHING),
    ("a lone quote", installation('/VST3DIR="{H}/My'), 3, "result: 3 folderTextRefused", NOTHING),
    ("an empty value", installation("/VST3DIR="), 3, "result: 3 folderTextRefused", NOTHING),
    ("no folder", installation(), 3, "result: 3 noVst3Folder", NOTHING),
    ("a miscased folder switch", installation("/vst3dir={H}/VST3"), 2, "result: 2 switchNotUnderstood", NOTHING),
    ("a miscased log switch", ["/S", "/ACCEPTLICENSE", "/VST3DIR={H}/VST3", "/log={R}/run log.txt"], 2, None, NOTHING),
    ("a miscased downgrade switch", installation("/VST3DIR={H}/VST3", "/allowdowngrade"), 2,
     "result: 2 switchNotUnderstood", NOTHING),
    ("the folder switch twice", installation("/VST3DIR={H}/First", "/VST3DIR={H}/Second"), 0, "result: 0 none", "Second"),
    ("an unknown switch", installation("/VST3DIR={H}/VST3", "/QUIET"), 2, "result: 2 switchNotUnderstood", NOTHING),
    ("an empty argument", installation("", "/VST3DIR={H}/VST3"), 0, "result: 0 none", "VST3"),
    ("the licence inside a folder's name", ["/S", "/VST3DIR={H}/ACCEPTLICENSE", "/LOG={R}/run log.txt"], 2,
     "result: 2 notAccepted", NOTHING),
    ("the licence in lower case", ["/S", "/acceptlicense", "/VST3DIR={H}/VST3", "/LOG={R}/run log.txt"], 2,
     "result: 2 notAccepted", NOTHING),
    ("/S in lower case", ["/s", "/ACCEPTLICENSE", "/VST3DIR={H}/VST3", "/LOG={R}/run log.txt"], 0, "result: 0 none", "VST3"),
    ("--snapshots= beside the installation", installation("/VST3DIR={H}/VST3", "--snapshots={R}/previews"), 0,
     "result: 0 none", "VST3"),
    ("/STATUS with /VERIFY", maintenance("/STATUS", "/VERIFY"), 2, "result: 2 switchNotUnderstood", NOTHING),
    ("/STATUS with /UPDATE", maintenance("/STATUS", "/UPDATE"), 2, "result: 2 switchNotUnderstood", NOTHING),
    ("/STATUS with an empty folder", maintenance("/STATUS", "/VST3DIR="), 2, "result: 2 folderTextRefused", NOTHING),
    ("/VERIFY with a relative folder", maintenance("/VERIFY", "/VST3DIR=relative"), 2, "result: 2 folderTextRefused", NOTHING),
    ("/VERIFY with a split folder", maintenance("/VERIFY", "/VST3DIR={H}/My", "Plug-Ins"), 2,
     "result: 2 switchNotUnderstood", NOTHING),
    ("/UNINSTALL /S with an empty folder", maintenance("/UNINSTALL", "/S", "/VST3DIR="), 2,
     "result: 2 folderTextRefused", NOTHING),
    ("/UNINSTALL /S with /ALLOWDOWNGRADE", maintenance("/UNINSTALL", "/S", "/ALLOWDOWNGRADE"), 2,
     "result: 2 switchNotUnderstood", NOTHING),
    ("/UNINSTALL /S, nothing installed", maintenance("/UNINSTALL", "/S"), 0, "result: 0 nothingInstalled", NOTHING),
    ("the wizard without a display", ["/LOG={R}/run log.txt"], 3, "result: 3 noDisplay", NOTHING),
    ("the previews without a display", ["--snapshots={R}/previews", "/LOG={R}/run log.txt"], 3, "result: 3 noDisplay", NOTHING),
    ("--help", ["--help"], 0, None, NOTHING),
    ("--version", ["/S", "--version"], 0, None, NOTHING),
]


def check_command_lines(installer):
    failures = 0

    # A log's name is used as its bytes are, whatever they are.
    root = Root()
    log = os.path.join(root.path, b"log \xff\xc0\xaf.txt")
    ran = root.run(installer, [b"/S", b"/ACCEPTLICENSE", b"/VST3DIR=" + root.home + b"/VST3", b"/LOG=" + log])
    failures += report("a log whose name is not UTF-8", [] if ran.returncode == 0 and root.last_log_line(log) == "result: 0 none"
                       else ["exit %d, the log holds %r, beside it %r" % (ran.returncode, root.last_log_line(log), os.listdir(root.path))])
    root.remove()

    for description, arguments, code, last, bundle in COMMAND_LINES:
        root = Root()
        ran = root.run(installer, arguments)
        problems = []

        if ran.returncode != code:
            problems.append("exit %d, expected %d (%s)" % (ran.returncode, code, ran.stderr.decode(errors="replace").strip()))
        if last is not None and root.last_log_line() != last:
            problems.append("the log ends %r" % root.last_log_line())
        if last is None and os.path.exists(root.log):
            problems.append("a log was written")
        if bundle == NOTHING and root.home_entries():
            problems.append("made %s" % root.home_entries()[:3])
        if bundle != NOTHING and not os.path.isdir(os.path.join(root.home, bundle.encode(), BUNDLE.encode())):
            problems.append("no bundle in %s: %s" % (bundle, sorted(root.home_entries())[:4]))
        if os.path.exists(os.path.join(root.path, b"previews")):
            problems.append("previews were written")
        if code == 2 and len(ran.stderr.decode(errors="replace").strip().split("\n")) != 1:
            problems.append("standard error is not one line")
        if arguments[0] == "/STATUS" and ran.returncode != 0:
            problems += status_error_problems(ran.stdout, last.split()[-1])
        if "without a display" in description and (b"/S /ACCEPTLICENSE" in ran.stderr) == ("previews" in description):
            problems.append("the line does not fit the mode: %r" % ran.stderr)
        if description == "--help" and b"/S /ACCEPTLICENSE /VST3DIR=" not in ran.stdout:
            problems.append("no usage: %r" % ran.stdout[:80])
        if description == "--help" and not named_document_exists(ran.stdout):
            problems.append("the usage names no document of the repository's for the rest: %r" % ran.stdout[-80:])
        if description == "--version" and not (b"1.0.8" in ran.stdout and payload_version().encode() in ran.stdout):
            problems.append("no versions: %r" % ran.stdout)

        failures += report(description, problems)
        root.remove()

    return failures


def named_document_exists(usage):
    """Whether the document the usage's last sentence sends the reader to is one of the repository's."""
    named = re.search(rb"(docs/[\w-]+\.md) tells the rest", usage)
    return named is not None and os.path.isfile(os.path.join(source_dir(), named.group(1).decode()))


def source_dir():
    return os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def payload_version():
    with open(os.path.join(source_dir(), "engine/payload/PayloadLayout.h")) as f:
        return next(line.split('"')[1] for line in f if "constexpr auto version" in line)


def strict_json(data):
    """The object, parsed as strictly as JSON is: no constants that JSON lacks, no half of a UTF-16 pair
    alone (which Python's parser would take); jq reads the same."""
    def refuse_constant(name):
        raise ValueError("not JSON: " + name)

    def texts(value):
        if isinstance(value, str):
            yield value
        elif isinstance(value, dict):
            for key, item in value.items():
                yield key
                yield from texts(item)
        elif isinstance(value, list):
            for item in value:
                yield from texts(item)

    value = json.loads(data.decode("utf-8"), parse_constant=refuse_constant)
    if any(0xd800 <= ord(c) <= 0xdfff for text in texts(value) for c in text):
        raise ValueError("a lone UTF-16 half")
    jq = subprocess.run(["jq", "-e", "-c", "."], input=data, capture_output=True)
    if jq.returncode != 0 or json.loads(jq.stdout) != value:
        raise ValueError("jq reads it otherwise: " + jq.stderr.decode(errors="replace"))
    return value


def status_error_problems(stdout, reason):
    try:
        value = strict_json(stdout)
    except ValueError as error:
        return ["the status is no JSON: %s" % error]
    return [] if value.get("error") == reason and len(stdout.strip().split(b"\n")) == 1 else ["the status says %r" % value]


def report(description, problems):
    print("  %-55s %s" % (description, "held" if not problems else "NOT HELD: " + "; ".join(problems)))
    return bool(problems)


# The VST3 folder below the home, as bytes, and the home folder's name; the exit codes of an installation
# and of the maintenance modes when the name is refused (None: it is taken).
FOLDER_NAMES = [
    ("emoji in the VST3 folder", "🎹 Plug-Ins/VST3".encode(), b"home", None),
    ("a combining mark in the VST3 folder", "Cafe\u0301 Plug-Ins/VST3".encode(), b"home", None),
    ("a name outside the BMP and a CJK name", "𝄞 音楽/VST3".encode(), b"home", None),
    ("emoji in the home folder", b"Library/Audio/Plug-Ins/VST3", "🎹 home".encode(), None),
    ("a combining mark in the home folder", b"Library/Audio/Plug-Ins/VST3", "Mu\u0308ller".encode(), None),
    ("a byte that is not UTF-8 in the VST3 folder", b"My\xffPlug/VST3", b"home", (3, 2)),
    ("an overlong slash in the VST3 folder", b"My\xc0\xafPlug/VST3", b"home", (3, 2)),
    ("a line feed in the VST3 folder", b"My\nPlug/VST3", b"home", (3, 2)),
    ("a name past the system's limit", b"x" * 256 + b"/VST3", b"home", (3, 2)),
    ("a path past the system's limit", (b"y" * 250 + b"/") * 17 + b"VST3", b"home", (3, 2)),
    ("a byte that is not UTF-8 in the home folder", b"Library/Audio/Plug-Ins/VST3", b"h\xffome", (3, 3)),
]


def folder_argument(root, folder):
    return b"/VST3DIR=" + os.path.join(root.home, folder)


def check_folder_names(installer):
    failures = 0

    for description, folder, home_name, refused in FOLDER_NAMES:
        root = Root(home_name)
        problems = []
        vst3 = os.path.join(root.home, folder)
        ran = root.run(installer, [b"/S", b"/ACCEPTLICENSE", folder_argument(root, folder), b"/LOG=" + root.log])

        if refused:
            problems += refused_problems(installer, root, folder, ran, refused)
        else:
            problems += round_trip_problems(installer, root, folder, vst3, ran)

        failures += report(description, problems)
        root.remove()

    return failures


def refused_problems(installer, root, folder, ran, codes):
    problems = []
    install_code, maintenance_code = codes

    if ran.returncode != install_code:
        problems.append("installation: exit %d, expected %d" % (ran.returncode, install_code))
    if root.home_entries():
        problems.append("made %s" % root.home_entries()[:3])
    problems += one_escaped_line_problems(ran.stderr, "standard error")
    with open(root.log, "rb") as f:
        problems += [p for line in f.read().split(b"\n") for p in one_escaped_line_problems(line + b"\n", "the log")]

    for mode in ([b"/STATUS"], [b"/VERIFY"], [b"/UNINSTALL", b"/S"]):
        ran = root.run(installer, mode + [folder_argument(root, folder)])
        if ran.returncode != maintenance_code:
            problems.append("%s: exit %d, expected %d" % (mode[0].decode(), ran.returncode, maintenance_code))
        if mode == [b"/STATUS"]:
            try:
                strict_json(ran.stdout)
            except ValueError as error:
                problems.append("/STATUS printed no JSON: %s" % error)

    return problems


def one_escaped_line_problems(data, where):
    """Every byte of a line naming a path is printable UTF-8: control characters and foreign bytes are
    escaped, so the line is one line."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return ["%s holds bytes that are not UTF-8: %r" % (where, data[:120])]
    if text.count("\n") > 1 or any(ord(c) < 0x20 and c != "\n" for c in text):
        return ["%s holds a control character: %r" % (where, text[:120])]
    return []


def round_trip_problems(installer, root, folder, vst3, ran):
    problems = []

    if ran.returncode != 0:
        return ["installation: exit %d: %s" % (ran.returncode, ran.stderr.decode(errors="replace").strip())]
    if not os.path.isdir(os.path.join(vst3, BUNDLE.encode())):
        return ["the bundle is not in the folder named"]

    # A name of the user's that is not UTF-8, and one with a line feed, inside an item: /VERIFY reports
    # them and the removal keeps them, both by the one escaping rule.
    instructions = os.path.join(root.home, payload_items.ITEMS[2].installed.encode())
    for name in (b"notes\xff.txt", b"odd\nname"):
        with open(os.path.join(instructions, name), "wb") as f:
            f.write(b"mine")

    verified = root.run(installer, [b"/VERIFY"])
    expected = {b"unexpected " + escaped(os.path.join(instructions, name)) for name in (b"notes\xff.txt", b"odd\nname")}
    if verified.returncode != 1 or set(verified.stdout.strip().split(b"\n")) != expected:
        problems.append("/VERIFY: exit %d, %r" % (verified.returncode, verified.stdout[:200]))

    status = root.run(installer, [b"/STATUS"])
    try:
        value = strict_json(status.stdout)
        if os.fsencode(value["vst3Folder"]) != vst3 or os.fsencode(value["destinations"][0]) != os.path.join(vst3, BUNDLE.encode()):
            problems.append("/STATUS names another folder: %r" % value["vst3Folder"])
        if status.returncode != 0 or not value["installed"] or value["intact"] is not True or value["comparison"] != "same":
            problems.append("/STATUS says %r" % value)
    except (ValueError, KeyError) as error:
        problems.append("/STATUS printed no JSON: %s" % error)

    removed = root.run(installer, [b"/UNINSTALL", b"/S"])
    kept = {b"kept " + escaped(os.path.join(instructions, name)) for name in (b"notes\xff.txt", b"odd\nname")}
    if removed.returncode != 0 or set(removed.stdout.strip().split(b"\n")) != kept:
        problems.append("/UNINSTALL /S: exit %d, %r" % (removed.returncode, removed.stdout[:200]))

    for name in (b"notes\xff.txt", b"odd\nname"):
        os.unlink(os.path.join(instructions, name))
    removed = root.run(installer, [b"/UNINSTALL", b"/S"])
    left = [e for e in root.home_entries() if not os.path.isdir(os.path.join(root.home, os.fsencode(e)))]
    if os.path.exists(os.path.join(vst3, BUNDLE.encode())) or left:
        problems.append("left after the removal: %s" % left[:3])

    return problems


def escaped(path):
    """The README's one rule for a line that names a path."""
    out = b""
    text = path.decode("utf-8", "surrogateescape")
    for c in text:
        if c == "\\":
            out += b"\\\\"
        elif c in "\t\n\r":
            out += {"\t": b"\\t", "\n": b"\\n", "\r": b"\\r"}[c]
        elif 0xdc80 <= ord(c) <= 0xdcff:
            out += b"\\x%02X" % (ord(c) - 0xdc00)
        elif ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f:
            out += b"".join(b"\\x%02X" % b for b in c.encode())
        else:
            out += c.encode()
    return out


# A SIGTERM this many milliseconds after the start.
SIGNAL_DELAYS = range(0, 11)


def catches_termination(pid):
    """Whether the process has its own handler of SIGTERM: before main runs (the system still loading the
    executable and its libraries) no program has one, and a signal then ends any process outright."""
    try:
        with open("/proc/%d/status" % pid) as f:
            caught = next(line for line in f if line.startswith("SigCgt:"))
        return bool(int(caught.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except (OSError, StopIteration):
        return True


# What the system's loader does before main: every call of the process before its handler of SIGTERM must
# be one of these, and every file it opens then a library, so that nothing of the program's own runs
# while a signal still ends it outright.
LOADER_CALLS = {"execve", "brk", "arch_prctl", "access", "openat", "newfstatat", "fstat", "read", "pread64",
                "mmap", "mprotect", "munmap", "close", "set_tid_address", "set_robust_list", "rseq",
                "prlimit64", "getrandom", "futex"}


def calls_before_the_handler(installer, arguments, env):
    traced = subprocess.run(["strace", "-qq", "-o", "/dev/stderr", installer] + arguments, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    calls = []

    for line in traced.stderr.decode(errors="replace").split("\n"):
        if line.startswith("rt_sigaction(SIGTERM"):
            return calls
        name = line.split("(")[0]
        opened = line.split('"')[1] if name == "openat" and '"' in line else ""
        if name and (name not in LOADER_CALLS or (opened and ".so" not in opened)):
            calls.append(line[:100])

    return ["no handler of SIGTERM at all"]


def check_early_signals(installer):
    failures = 0

    if shutil.which("strace"):
        for mode in (installation("/VST3DIR={H}/VST3"), maintenance("/STATUS"), ["/UPDATE"]):
            root = Root()
            arguments = [a.replace("{H}", os.fsdecode(root.home)).replace("{R}", os.fsdecode(root.path)) for a in mode]
            calls = calls_before_the_handler(installer, arguments, root.environment())
            failures += report("the handlers come first, for %s" % mode[0], ["before them: %s" % calls[:3]] if calls else [])
            root.remove()
    else:
        print("  (no strace: the order of the handlers is not checked)")

    for mode in (installation("/VST3DIR={H}/VST3"), maintenance("/STATUS")):
        outcomes = {}
        before_main = []

        for delay in SIGNAL_DELAYS:
            root = Root()
            arguments = [a.replace("{H}", os.fsdecode(root.home)).replace("{R}", os.fsdecode(root.path)) for a in mode]
            process = subprocess.Popen([installer] + arguments, env=root.environment(),
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(delay / 1000)
            caught = catches_termination(process.pid)
            process.send_signal(signal.SIGTERM)
            stdout, _ = process.communicate(timeout=60)
            ended = (process.returncode, root.last_log_line())
            root.remove()

            # A check that is stopped says so by a reason of its own.
            interrupted = "checkInterrupted" if mode[0] == "/STATUS" else "interrupted"
            if not caught:
                before_main.append(delay)
            elif ended not in {(3, "result: 3 " + interrupted), (0, "result: 0 none")}:
                outcomes.setdefault("exit %d, log %r" % ended, []).append(delay)
            elif mode[0] == "/STATUS":
                try:
                    value = strict_json(stdout)
                    if process.returncode == 3 and value.get("error") != interrupted:
                        outcomes.setdefault("the status says %r" % value, []).append(delay)
                except ValueError as error:
                    outcomes.setdefault("no JSON: %s" % error, []).append(delay)

        problems = ["%s at %s ms" % (what, delays) for what, delays in outcomes.items()]
        failures += report("SIGTERM 0 to 10 ms into %s (before main at %s ms)" % (mode[0], before_main or "no"), problems)

    return failures


def main():
    installer = sys.argv[1]
    print("The command lines:")
    failures = check_command_lines(installer)
    print("Folder names:")
    failures += check_folder_names(installer)
    print("Early signals:")
    failures += check_early_signals(installer)
    print("Arguments: %d not held." % failures)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
