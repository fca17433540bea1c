#!/usr/bin/env python3
"""Tree-walk and text-side cost of ravlen on the emulated NFSv4 mount.

Started by bench/run.sh, which builds the binaries and hands over a fresh
work directory that it removes again on every exit.  This driver mounts
nfs4fs there, builds the trees directly in the backing directory, runs every
contender alternately (A B C A B C ...), and prints Markdown tables of
figures.  Nothing here is a pass/fail test, but a contender whose run fails
or leaves the wrong attribute behind is reported and the run ends non-zero:
figures of a wrong result mean nothing.
"""

import os
import pwd
import re
import signal
import statistics
import struct
import subprocess
import sys
import time

# BENCH_CLIENT=40 or 41: the mount in client mode, the ACL in the Linux NFS
# client's "system.nfs4_acl" or "system.nfs4_dacl" with string principals.
CLIENT = int(os.environ.get("BENCH_CLIENT", "0") or 0)
CLIENT_DOMAIN = "bench.example"
ACL_NAME = {0: "system.nfs4_acl_xdr", 40: "system.nfs4_acl", 41: "system.nfs4_dacl"}[CLIENT]
SPECIAL_NAMES = {"owner@": "OWNER@", "group@": "GROUP@", "everyone@": "EVERYONE@"}
BACKING_ACL_NAME = "user.nfs4fs.acl"  # where nfs4fs keeps the attribute
COUNTERS_NAME = "user.nfs4fs.counters"
INJECT_NAME = "user.nfs4fs.inject"
STRICT_NAME = "user.nfs4fs.strict"

ALLOW = 0
IDENTIFIER_GROUP = 0x40
SPECIAL_WHO = {"owner@": 1, "group@": 2, "everyone@": 3}
MASK_LETTERS = {"r": 0x1, "w": 0x2, "x": 0x20, "p": 0x4, "D": 0x40, "d": 0x10000,
                "a": 0x80, "A": 0x100, "R": 0x8, "W": 0x10, "c": 0x20000,
                "C": 0x40000, "o": 0x80000, "s": 0x100000}
MASK_NAMES = ["read_data", "write_data", "execute", "append_data", "delete_child",
              "delete", "read_attributes", "write_attributes", "read_xattr",
              "write_xattr", "read_acl", "write_acl", "write_owner", "synchronize"]
FLAG_NAMES = ["file_inherit", "dir_inherit", "inherit_only", "no_propagate",
              "successfull_access", "failed_access", "inherited"]


class Failure(Exception):
    """A run that failed or left the wrong result: its figures mean nothing."""


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


def env_list(name, default):
    """The numbers in the variable; set but empty is none at all."""
    value = os.environ.get(name)
    return default if value is None else [int(v) for v in value.replace(",", " ").split()]


# --- ACL entries as text and as the attribute's bytes ----------------------

class Ace:
    """One entry, kept as the text the tool reads and the bytes it stores."""

    def __init__(self, who, letters, uid=None):
        self.who, self.letters, self.uid = who, letters, uid

    def text(self):
        principal = self.who if self.uid is None else "u:%d" % self.uid
        return "%s:%s::allow" % (principal, self.letters)

    def words(self):
        mask = 0
        for letter in self.letters:
            mask |= MASK_LETTERS[letter]
        if self.uid is not None:
            return (ALLOW, 0, 0, mask, self.uid)
        flags = IDENTIFIER_GROUP if self.who == "group@" else 0
        return (ALLOW, flags, 1, mask, SPECIAL_WHO[self.who])


def acl_text(aces):
    return ",".join(ace.text() for ace in aces)


def client_who(ace):
    """The who the tool writes: the special names, a uid's name in the
    domain, or a uid without a name in decimal."""
    if ace.uid is None:
        return SPECIAL_NAMES[ace.who]
    try:
        return "%s@%s" % (pwd.getpwuid(ace.uid).pw_name, CLIENT_DOMAIN)
    except KeyError:
        return str(ace.uid)


def xdr_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def acl_bytes(aces):
    if CLIENT:
        data = (struct.pack(">I", 0) if CLIENT == 41 else b"") + struct.pack(">I", len(aces))
        for ace in aces:
            kind, flags, _special, mask, _who = ace.words()
            data += struct.pack(">3I", kind, flags, mask) + xdr_string(client_who(ace))
        return data
    data = struct.pack(">II", 0, len(aces))
    for ace in aces:
        data += struct.pack(">5I", *ace.words())
    return data


def client_whos(data):
    """The who strings of a client-mode value, or None when it does not decode."""
    offset = 8 if CLIENT == 41 else 4
    if len(data) < offset:
        return None
    count = struct.unpack_from(">I", data, offset - 4)[0]
    whos = []
    for _ in range(count):
        if len(data) < offset + 16:
            return None
        length = struct.unpack_from(">I", data, offset + 12)[0]
        whos.append(data[offset + 16:offset + 16 + length].decode(errors="replace"))
        offset += 16 + length + (-length % 4)
    return whos


def acl_words(data):
    """(flags, [entry word tuples]) or None when the bytes are not 8 + 20 n."""
    if len(data) < 8 or (len(data) - 8) % 20:
        return None
    flags, count = struct.unpack_from(">II", data)
    if count != (len(data) - 8) // 20:
        return None
    return flags, [struct.unpack_from(">5I", data, 8 + 20 * k) for k in range(count)]


# A small ACL with a named user, so that the strip action has work to do.
SMALL_ACL = [Ace("owner@", "rwxpaARWcCos"), Ace(None, "rxaRcs", uid=1000),
             Ace("group@", "rxaRcs"), Ace("everyone@", "raRcs")]
ADDED_ACE = Ace(None, "rx", uid=1001)

def trivial_acl_bytes(mode):
    """The trivial ACL of a mode, as the strip action stores it: owner@,
    group@ (identifier-group flag) and everyone@ allow entries, each with what
    every principal gets plus the mode's read, write and execute bits."""
    entries = []
    for shift, base, flags, who in ((6, 0x1e0198, 0, 1), (3, 0x120088, IDENTIFIER_GROUP, 2),
                                    (0, 0x120088, 0, 3)):
        bits = (mode >> shift) & 7
        mask = base | (0x1 if bits & 4 else 0) | (0x46 if bits & 2 else 0) | (0x20 if bits & 1 else 0)
        entries.append((ALLOW, flags, 1, mask, who))
    data = struct.pack(">II", 0, len(entries))
    for words in entries:
        data += struct.pack(">5I", *words)
    return data


# 128 entries, the most the attribute holds.
FULL_ACL = ([Ace("owner@", "rwxpaARWcCos"), Ace("group@", "rxaRcs"), Ace("everyone@", "raRcs")]
            + [Ace(None, "rx", uid=3000 + k) for k in range(125)])


# --- The mount ---------------------------------------------------------------

class Mount:
    """nfs4fs in the foreground over work/backing at work/mnt.  The default
    options serve on one thread: every contender is a single-threaded client,
    and handing each request to another thread only adds latency."""

    def __init__(self, nfs4fs, work, options, name=""):
        self.backing = os.path.join(work, name + "backing")
        self.dir = os.path.join(work, name + "mnt")
        os.makedirs(self.backing)
        os.makedirs(self.dir)
        self.log = open(os.path.join(work, name + "nfs4fs.log"), "wb")
        self.daemon = subprocess.Popen([nfs4fs, self.backing, self.dir, "-f"] + options,
                                       stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self._wait_until_live()
        except BaseException:
            self.close()
            raise

    def _wait_until_live(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.daemon.poll() is not None:
                raise Failure("nfs4fs ended at once:\n" + self._log_text())
            try:
                if os.stat(self.dir).st_dev != os.stat(self.backing).st_dev:
                    os.getxattr(self.dir, STRICT_NAME)
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise Failure("nfs4fs did not answer within 10 s:\n" + self._log_text())

    def _log_text(self):
        self.log.flush()
        with open(self.log.name, "rb") as log:
            return log.read()[-2000:].decode(errors="replace")

    def reset_counters(self):
        os.setxattr(self.dir, COUNTERS_NAME, b"reset")

    def inject(self, path, command):
        """An injection on the object at path, below the mount ("write=ENOSPC",
        "clear")."""
        os.setxattr(path, INJECT_NAME, command.encode())

    def counters(self):
        text = os.getxattr(self.dir, COUNTERS_NAME).decode()
        pairs = (line.split("=") for line in text.split() if "=" in line)
        return {kind: int(count) for kind, count in pairs}

    def _mounted(self):
        with open("/proc/self/mounts") as mounts:
            return any(line.split()[1] == self.dir for line in mounts if len(line.split()) > 1)

    def close(self):
        # Also after the daemon died: its mount is then still there, and dead.
        if self._mounted():
            if subprocess.call(["fusermount3", "-u", self.dir], stderr=subprocess.DEVNULL) != 0:
                subprocess.call(["fusermount3", "-u", "-z", self.dir], stderr=subprocess.DEVNULL)
        try:
            self.daemon.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait()
        self.log.close()


# --- Trees, built behind the mount's back ------------------------------------

class Tree:
    """objects: directories of files, top/gNN/dNN/fNN, each with the given ACL;
    flat: one directory of files; depth: a chain of that many directories
    with the files spread over its levels."""

    FILES_PER_DIR = 24
    DIRS_PER_GROUP = 32

    def __init__(self, mount, name, objects, aces, flat=False, depth=None, dirs=0, trivial=False):
        self.mount, self.name, self.aces, self.depth = mount, name, aces, depth
        self.bytes = acl_bytes(aces)
        # trivial: each object holds the trivial ACL of its mode instead.
        self.trivial = trivial
        self.backing_top = os.path.join(mount.backing, name)
        self.top = os.path.join(mount.dir, name)
        if depth:
            self.paths = self._build_chain(objects, depth, dirs)
        else:
            self.paths = self._build_flat(objects) if flat else self._build(objects)
        self.objects = len(self.paths)

    def _build(self, objects):
        paths = [self._make_dir(self.backing_top)]
        group = 0
        while len(paths) < objects:
            g = self._make_dir(os.path.join(self.backing_top, "g%02d" % group))
            paths.append(g)
            group += 1
            for d in range(self.DIRS_PER_GROUP):
                if len(paths) >= objects:
                    break
                paths.append(self._make_dir(os.path.join(g, "d%02d" % d)))
                leaf = paths[-1]
                for f in range(self.FILES_PER_DIR):
                    if len(paths) >= objects:
                        break
                    paths.append(self._make_file(os.path.join(leaf, "f%02d" % f)))
        return paths

    def _build_chain(self, objects, depth, dirs):
        """dirs directories, depth of them one inside the other (the top is
        the first) and the others empty, spread over the chain's levels; the
        rest of the objects are files spread the same way.  With the same
        objects and dirs, chains of any depth hold the same kinds of object
        in the same numbers: only the depth differs."""
        paths, level_dirs, directory = [], [], self.backing_top
        for level in range(depth):
            if level:
                directory = os.path.join(directory, "l")
            paths.append(self._make_dir(directory))
            level_dirs.append(directory)
        for k in range(max(0, dirs - depth)):
            paths.append(self._make_dir(os.path.join(level_dirs[k % depth], "e%04d" % k)))
        for k in range(max(0, objects - max(dirs, depth))):
            paths.append(self._make_file(os.path.join(level_dirs[k % depth], "f%04d" % k)))
        return paths

    def _build_flat(self, files):
        paths = [self._make_dir(self.backing_top)]
        paths += [self._make_file(os.path.join(self.backing_top, "f%04d" % k)) for k in range(files)]
        return paths

    def _make_dir(self, path):
        os.mkdir(path, 0o755)
        os.setxattr(path, BACKING_ACL_NAME, self.bytes_of(path))
        return path

    def _make_file(self, path):
        os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
        os.setxattr(path, BACKING_ACL_NAME, self.bytes_of(path))
        return path

    def bytes_of(self, path):
        """What the object at path (in the backing directory) starts with."""
        if not self.trivial:
            return self.bytes
        return trivial_acl_bytes(0o755 if os.path.isdir(path) else 0o644)

    def mounted(self, path):
        """The object at path in the backing directory, as the mount shows it."""
        return os.path.join(self.mount.dir, os.path.relpath(path, self.mount.backing))

    def restore(self):
        for path in self.paths:
            os.setxattr(path, BACKING_ACL_NAME, self.bytes_of(path))

    def sample(self, count=100):
        step = max(1, len(self.paths) // count)
        return self.paths[::step] + [self.paths[-1]]


# --- Running one contender ----------------------------------------------------

class Outcome:
    def __init__(self, seconds, cpu, max_rss_kib, status, stdout, user_cpu=0.0):
        self.seconds, self.cpu, self.max_rss_kib = seconds, cpu, max_rss_kib
        self.status, self.stdout = status, stdout
        self.user_cpu = user_cpu  # the process's own share of cpu, without the kernel's


def run_child(argv, stdout_path, stderr_path, scratch):
    """Runs argv once: wall time, CPU, and the peak resident memory of it and
    of every descendant it waited for (so the peer's setfattr runs count).

    The peak comes from time(1): a child forked from this interpreter would
    report the interpreter's own size as its peak."""
    rss_path = os.path.join(scratch, "maxrss")
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err, \
            open(os.devnull, "rb") as inp:
        start = time.monotonic()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_path] + argv,
                                 stdin=inp, stdout=out, stderr=err, env=CHILD_ENV)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    with open(rss_path) as rss:
        lines = rss.read().split()
    max_rss_kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    head = b""
    if stdout_path != os.devnull:
        with open(stdout_path, "rb") as out:
            head = out.read(4096)
    return Outcome(seconds, usage.ru_utime + usage.ru_stime, max_rss_kib, child.returncode, head,
                   user_cpu=usage.ru_utime)


class Contender:
    """One command of the comparison and what the tree must hold after it.

    restores: the command changes the stored ACLs, so the tree is brought
    back to its starting ACLs before each run, outside the measured time.
    check(tree): None, or what is wrong with the stored attributes.
    core: kept when the time budget allows only part of the set.
    """

    def __init__(self, label, argv, core=False, restores=False, check=None, counts_objects=False,
                 reads_only=False):
        self.label, self.argv, self.core = label, argv, core
        self.restores, self.check, self.counts_objects = restores, check, counts_objects
        self.reads_only = reads_only  # compared with the read-only floor
        self.outcomes, self.requests = [], {}
        self.cost_seconds = 0.0  # whole runs including restoring and checking


def unchanged(tree):
    for path in tree.sample():
        if os.getxattr(path, BACKING_ACL_NAME) != tree.bytes_of(path):
            return "%s does not hold the ACL it started with" % path
    return None


def added_in_front(tree):
    want = acl_bytes([ADDED_ACE] + tree.aces)
    for path in tree.sample():
        if os.getxattr(path, BACKING_ACL_NAME) != want:
            return "%s does not hold the added entry in front of its ACL" % path
    return None


def stripped(tree):
    for path in tree.sample():
        if CLIENT:
            whos = client_whos(os.getxattr(path, BACKING_ACL_NAME))
            if not whos or any(who not in SPECIAL_NAMES.values() for who in whos):
                return "%s does not hold a trivial ACL" % path
            continue
        decoded = acl_words(os.getxattr(path, BACKING_ACL_NAME))
        if decoded is None or not decoded[1] or any(words[2] != 1 for words in decoded[1]):
            return "%s does not hold a trivial ACL" % path
    return None


READ_FLOOR = "floor --read"


def parallel_contenders(tree, ravlen, ravlen_get, jobs):
    """ravlen -R -s, -R -a and ravlen-get -R at each number of workers."""
    text = acl_text(tree.aces)
    contenders = []
    for count in jobs:
        j = ["-J", str(count)]
        contenders.append(Contender("ravlen -R -s -J %d" % count, [ravlen, "-R"] + j + ["-s", text, tree.top],
                                    core=True, check=unchanged))
        contenders.append(Contender("ravlen -R -a -J %d" % count,
                                    [ravlen, "-R"] + j + ["-a", ADDED_ACE.text(), tree.top],
                                    core=True, restores=True, check=added_in_front))
        contenders.append(Contender("ravlen-get -R -J %d" % count, [ravlen_get, "-R"] + j + [tree.top],
                                    core=True, reads_only=True))
    return contenders


def audit_contenders(tree, ravlen_get, scratch):
    """ravlen-get's audits, each a question about every object of the tree.

    --compare needs a dump of the tree: made here, outside the measured
    time, in the scratch directory (off the mount, so that reading it costs
    the mount nothing).
    """
    dump = os.path.join(scratch, "%s.jsonl" % tree.name)
    with open(dump, "wb") as out:
        subprocess.run([ravlen_get, "-R", "-j", tree.top], stdout=out, check=True, env=CHILD_ENV)
    return [
        Contender("ravlen-get -R --who", [ravlen_get, "-R", "--who=user:1000,group@", tree.top], reads_only=True),
        Contender("ravlen-get -R --orphans", [ravlen_get, "-R", "--orphans", tree.top], reads_only=True),
        Contender("ravlen-get -R --check-inheritance", [ravlen_get, "-R", "--check-inheritance", tree.top],
                  reads_only=True),
        Contender("ravlen-get -R --compare", [ravlen_get, "-R", "--compare=" + dump, tree.top], reads_only=True),
    ]


def tree_contenders(tree, ravlen, floor, scratch, with_add_store=True):
    text = acl_text(tree.aces)
    hexbytes = "0x" + tree.bytes.hex()
    top = tree.top
    ravlen_get = os.path.join(os.path.dirname(ravlen), "ravlen-get")
    contenders = [
        Contender("floor", [floor, top, hexbytes], core=True, check=unchanged, counts_objects=True),
        Contender(READ_FLOOR, [floor, "--read", top], core=True, counts_objects=True, reads_only=True),
        Contender("peer: find -exec setfattr {} +",
                  ["find", top, "-exec", "setfattr", "-n", ACL_NAME, "-v", hexbytes, "{}", "+"],
                  core=True, check=unchanged),
        Contender("ravlen-get -R", [ravlen_get, "-R", top], core=True, reads_only=True),
    ]
    # BENCH_JOBS: the walk at these numbers of workers instead of the
    # serial table.
    jobs = env_list("BENCH_JOBS", [])
    if jobs:
        return contenders[:3] + parallel_contenders(tree, ravlen, ravlen_get, jobs)
    contenders += audit_contenders(tree, ravlen_get, scratch)
    for action, args in (("-s", ["-s", text]), ("-a", ["-a", ADDED_ACE.text()]), ("-b", ["-b"])):
        contenders.append(Contender("ravlen -R %s --test" % action,
                                    [ravlen, "-R", "--test"] + args + [top]))
    contenders.append(Contender("ravlen -R -s", [ravlen, "-R", "-s", text, top], core=True,
                                check=unchanged))
    if with_add_store:
        contenders.append(Contender("ravlen -R -a", [ravlen, "-R", "-a", ADDED_ACE.text(), top],
                                    restores=True, check=added_in_front))
    contenders.append(Contender("ravlen -R -b", [ravlen, "-R", "-b", top], core=True,
                                restores=True, check=stripped))
    return contenders


def measure_once(contender, tree, mount, scratch):
    started = time.monotonic()
    if contender.restores:
        tree.restore()
    mount.reset_counters()
    stdout_path = os.path.join(scratch, "stdout") if contender.counts_objects else os.devnull
    stderr_path = os.path.join(scratch, "stderr")
    outcome = run_child(contender.argv, stdout_path, stderr_path, scratch)
    contender.requests = mount.counters()
    if outcome.status != 0:
        with open(stderr_path, "rb") as err:
            tail = err.read()[-600:].decode(errors="replace")
        raise Failure("%s on %s ended with status %d:\n%s" % (contender.label, tree.name,
                                                             outcome.status, tail))
    if contender.counts_objects and outcome.stdout.strip() != str(tree.objects).encode():
        raise Failure("%s visited %s objects of %d" % (contender.label,
                                                        outcome.stdout.strip().decode(), tree.objects))
    problem = contender.check(tree) if contender.check else None
    if problem:
        raise Failure("%s on %s: %s" % (contender.label, tree.name, problem))
    contender.outcomes.append(outcome)
    contender.cost_seconds += time.monotonic() - started


def measure_alternating(contenders, tree, mount, scratch, rounds):
    # One unmeasured pass first: the first walk of a new tree fills the
    # kernel's and the mount's inode tables.
    floor = next(c for c in contenders if c.label in ("floor", READ_FLOOR))
    subprocess.run(floor.argv, stdout=subprocess.DEVNULL, check=True, env=CHILD_ENV)
    for number in range(rounds):
        progress("%s: round %d of %d" % (tree.name, number + 1, rounds))
        for contender in contenders:
            measure_once(contender, tree, mount, scratch)
    tree.restore()


# --- How much to run within the time budget ----------------------------------------

class Planner:
    """Picks the rounds, and if need be the core contenders only, for each
    tree from the cost per object measured on the trees before it, so that
    the whole run stays within BENCH_BUDGET seconds (0: no limit)."""

    def __init__(self, budget, max_rounds):
        self.deadline = time.monotonic() + budget if budget > 0 else None
        self.max_rounds = max_rounds
        self.seconds_per_object = {}  # label -> one run, restoring and checking included

    def learn(self, contenders, tree):
        for c in contenders:
            if c.outcomes:
                self.seconds_per_object[c.label] = c.cost_seconds / len(c.outcomes) / tree.objects

    def estimate(self, contenders, objects):
        return sum(self.seconds_per_object.get(c.label, 0.0) * objects for c in contenders)

    def plan(self, contenders, objects, later_objects):
        if self.deadline is None or not self.seconds_per_object:
            return contenders, self.max_rounds
        core = [c for c in contenders if c.core]
        reserve = sum(self.estimate(core, n) for n in later_objects)
        available = self.deadline - time.monotonic() - reserve
        for chosen in (contenders, core):
            per_round = self.estimate(chosen, objects)
            if per_round <= available or chosen is core:
                rounds = int(available // per_round) if per_round > 0 else self.max_rounds
                return chosen, min(self.max_rounds, max(1, rounds))
        return core, 1


# --- Reporting ----------------------------------------------------------------------

def progress(text):
    print("[bench] " + text, file=sys.stderr, flush=True)


def median_seconds(contender):
    return statistics.median(o.seconds for o in contender.outcomes)


def spread_text(contender):
    """(slowest - fastest) / median, or "-" for a single run."""
    runs = [o.seconds for o in contender.outcomes]
    if len(runs) < 2:
        return "-"
    return "%.0f" % (100.0 * (max(runs) - min(runs)) / statistics.median(runs))


def peak_mib(contender):
    return max(o.max_rss_kib for o in contender.outcomes) / 1024.0


def request_summary(requests, objects):
    kinds = sorted(((count, kind) for kind, count in requests.items() if count), reverse=True)
    total = sum(count for count, _ in kinds) / objects
    detail = ", ".join("%s %.2f" % (kind, count / objects) for count, kind in kinds
                       if count / objects >= 0.005)
    return total, detail


def print_table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(flush=True)


def report_tree(tree, contenders, rounds):
    ran = [c for c in contenders if c.outcomes]
    by_label = {c.label: c for c in ran}
    floor, peer = by_label["floor"], by_label["peer: find -exec setfattr {} +"]
    read_floor = by_label.get(READ_FLOOR, floor)
    shape = ", depth %d" % tree.depth if tree.depth else ""
    print("### %s: %d objects%s, %d-entry ACLs, %d round%s\n"
          % (tree.name, tree.objects, shape, len(tree.aces), rounds, "" if rounds == 1 else "s"))
    rows = []
    for c in ran:
        seconds = median_seconds(c)
        total, detail = request_summary(c.requests, tree.objects)
        cpu = statistics.median(o.cpu for o in c.outcomes)
        rows.append([c.label, "%.3f" % seconds, spread_text(c),
                     "%.1f" % (1e6 * seconds / tree.objects), "%.3f" % cpu, "%.1f" % peak_mib(c),
                     "%.2f" % (seconds / median_seconds(read_floor if c.reads_only else floor)),
                     "%.2f" % (seconds / median_seconds(peer)), "%.1f" % total,
                     "%+.1f" % (total - request_summary((read_floor if c.reads_only else floor).requests,
                                                        tree.objects)[0]),
                     detail])
    print_table(["contender", "wall s (median)", "spread %", "µs/object", "cpu s", "peak RSS MiB",
                 "/floor", "/peer", "requests/object", "over floor", "by kind, per object"], rows)
    skipped = [c.label for c in contenders if not c.outcomes]
    if skipped:
        print("Left out for the time budget (BENCH_BUDGET=0 runs them): %s.\n" % ", ".join(skipped))


def report_growth(results, by_depth=False):
    """results: [(tree, contenders)] of the plain trees, smallest first, or
    of the chains, shallowest first."""
    if len(results) < 2:
        return
    trees = [tree for tree, _ in results]
    if by_depth:
        print("### Growth from depth %d to depth %d (%d objects)\n"
              % (trees[0].depth, trees[-1].depth, trees[0].objects))
        name = lambda t: "depth %d" % t.depth
    else:
        print("### Growth from %d to %d objects\n" % (trees[0].objects, trees[-1].objects))
        name = lambda t: "%d" % t.objects
    header = (["contender"] + ["µs/obj %s" % name(t) for t in trees]
              + ["RSS MiB %s" % name(t) for t in trees]
              + ["req/obj %s" % name(t) for t in trees] + ["µs/obj last / first"])
    rows = []
    for index, first in enumerate(results[0][1]):
        runs = [(tree, contenders[index]) for tree, contenders in results]
        per_object = [1e6 * median_seconds(c) / t.objects if c.outcomes else None for t, c in runs]
        show = lambda values, form: [form % v if v is not None else "-" for v in values]
        row = [first.label] + show(per_object, "%.1f")
        row += show([peak_mib(c) if c.outcomes else None for _, c in runs], "%.1f")
        row += show([request_summary(c.requests, t.objects)[0] if c.outcomes else None
                     for t, c in runs], "%.1f")
        measured = [p for p in per_object if p is not None]
        row += ["%.2f" % (measured[-1] / measured[0]) if len(measured) > 1 else "-"]
        rows.append(row)
    print_table(header, rows)


# --- The run plan: entries parsed once, not per object ------------------------

# -s of a whole 128-entry ACL (3 special principals, 125 named users) and -a
# of 124 named users in front of the 4-entry ACL: both leave 128 entries,
# and the text they parse is as long as an ACL's can be.
PLAN_ADDED = [Ace(None, "rx", uid=4000 + k) for k in range(124)]


def holds(aces):
    want = acl_bytes(aces)

    def check(tree):
        for path in tree.sample():
            if os.getxattr(path, BACKING_ACL_NAME) != want:
                return "%s does not hold the %d entries it was given" % (path, len(aces))
        return None
    return check


def plan_contenders(tree, floor, builds):
    """builds: [(name, ravlen)]; -R -s and -R -a of 128-entry texts with each."""
    contenders = [Contender("floor", [floor, tree.top, "0x" + tree.bytes.hex()], core=True,
                            check=unchanged, counts_objects=True)]
    for name, ravlen in builds:
        contenders.append(Contender("%s: ravlen -R -s" % name,
                                    [ravlen, "-R", "-s", acl_text(FULL_ACL), tree.top],
                                    core=True, restores=True, check=holds(FULL_ACL)))
        contenders.append(Contender("%s: ravlen -R -a" % name,
                                    [ravlen, "-R", "-a", acl_text(PLAN_ADDED), tree.top],
                                    core=True, restores=True, check=holds(PLAN_ADDED + tree.aces)))
    return contenders


def report_plan(tree, contenders, rounds):
    """Processor time per object of each build (all of it, and the user
    time, where parsing shows), its ratio to the first build's same action,
    and the requests, which must not differ between builds."""
    print("### Run plan: %d objects, 128-entry texts, %d rounds\n" % (tree.objects, rounds))
    first = {}
    rows = []
    for c in contenders[1:]:
        action = c.label.split(": ", 1)[1]
        cpu = statistics.median(o.cpu for o in c.outcomes)
        user = statistics.median(o.user_cpu for o in c.outcomes)
        first.setdefault(action, (cpu, user))
        total, detail = request_summary(c.requests, tree.objects)
        rows.append([c.label, "%.3f" % median_seconds(c), "%.1f" % (1e6 * cpu / tree.objects),
                     "%.2f" % (cpu / first[action][0]), "%.1f" % (1e6 * user / tree.objects),
                     "%.2f" % (user / first[action][1]), "%.1f" % peak_mib(c), "%.1f" % total, detail])
    print_table(["contender", "wall s (median)", "cpu µs/object", "/ first build", "user cpu µs/object",
                 "/ first build", "peak RSS MiB", "requests/object", "by kind, per object"], rows)


# --- No needless writes, and the stop after a failed store ------------------------

def noop_contenders(tree, ravlen, floor):
    """The read floor and a strip of a tree whose objects hold their trivial
    ACLs already: nothing to store, so the strip should cost what reading
    every ACL costs."""
    return [Contender(READ_FLOOR, [floor, "--read", tree.top], core=True, counts_objects=True,
                      reads_only=True),
            Contender("ravlen -R -b, trivial ACLs held", [ravlen, "-R", "-b", tree.top], core=True,
                      check=unchanged, reads_only=True)]


def report_noop(tree, contenders, rounds):
    print("### No-op strip: %d objects holding their trivial ACLs, %d rounds\n" % (tree.objects, rounds))
    read_floor = contenders[0]
    floor_total = request_summary(read_floor.requests, tree.objects)[0]
    rows = []
    for c in contenders:
        total, detail = request_summary(c.requests, tree.objects)
        seconds = median_seconds(c)
        rows.append([c.label, "%.3f" % seconds, "%.1f" % (1e6 * seconds / tree.objects),
                     "%.2f" % (seconds / median_seconds(read_floor)), "%.2f" % total,
                     "%+.2f" % (total - floor_total), "%.2f" % (c.requests.get("setxattr", 0) / tree.objects),
                     detail])
    print_table(["contender", "wall s (median)", "µs/object", "/read floor", "requests/object",
                 "over the read floor", "setxattr/object", "by kind, per object"], rows)


def walk_order(tree, ravlen_get):
    """The objects of the tree as the serial walk takes them: ravlen-get's
    listing headers, which come in that order also with workers."""
    listing = subprocess.run([ravlen_get, "-R", "-J", "64", tree.top], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True, env=CHILD_ENV).stdout.decode()
    return [line[len("# file: "):] for line in listing.splitlines() if line.startswith("# file: ")]


def measure_stop(tree, ravlen, jobs, rounds, scratch):
    """ravlen -R -J N -s over the tree with a store that fails (ENOSPC) on the
    file in the middle of the serial walk: the stores the mount served after
    it answered the failure (its stored_after_failure counter), which only
    the objects then in flight may make: at most N - 1."""
    order = walk_order(tree, os.path.join(os.path.dirname(ravlen), "ravlen-get"))
    if len(order) != tree.objects:
        raise Failure("ravlen-get -R listed %d objects of %d" % (len(order), tree.objects))
    failing = next(p for p in order[len(order) // 2:] if not os.path.isdir(p))
    text = acl_text(tree.aces)
    rows = []
    for count in jobs:
        after, stores, walls = [], [], []
        for number in range(rounds):
            progress("%s: -J %d, round %d of %d" % (tree.name, count, number + 1, rounds))
            tree.restore()
            tree.mount.inject(failing, "write=ENOSPC")
            tree.mount.reset_counters()
            outcome = run_child([ravlen, "-R", "-J", str(count), "-s", text, tree.top], os.devnull,
                                os.path.join(scratch, "stderr"), scratch)
            counters = tree.mount.counters()
            tree.mount.inject(failing, "clear")
            if outcome.status != 255:
                raise Failure("ravlen -R -J %d -s with a failing store ended with status %d, not 255"
                              % (count, outcome.status))
            after.append(counters.get("stored_after_failure", 0))
            stores.append(counters.get("setxattr", 0))
            walls.append(outcome.seconds)
        rows.append([str(count), str(count - 1), "%g" % statistics.median(after), str(min(after)),
                     str(max(after)), "%g" % statistics.median(stores), "%.3f" % statistics.median(walls)])
    tree.restore()
    print("### Stores after a failed one: -R -J N -s on %d objects, the store of the middle one failing, "
          "%d rounds\n" % (tree.objects, rounds))
    print_table(["workers", "bound (N - 1)", "stored after the failure (median)", "fewest", "most",
                 "setxattr in all (median)", "wall s (median)"], rows)


# --- The text side alone --------------------------------------------------------

def verbose_entry(uid):
    return "user:%d:%s:%s:allow" % (uid, "/".join(MASK_NAMES), "/".join(FLAG_NAMES))


def spec_of_length(length, distinct=127):
    """Whole verbose entries over `distinct` principals, padded with newlines
    to exactly `length` characters."""
    pieces, size, k = [], 0, 0
    while True:
        entry = verbose_entry(4000 + k % distinct)
        if size + len(entry) + 1 > length:
            break
        pieces.append(entry)
        size += len(entry) + 1
        k += 1
    text = "\n".join(pieces) + "\n"
    return text + "\n" * (length - len(text)), len(pieces)


def entries_label(entries):
    return "1 entry" if entries == 1 else "%d entries" % entries


class TextCase:
    """One test-mode run on one file: the input's size in characters and
    entries, and how many entries the result prints."""

    def __init__(self, action, entries, characters, printed, argv, label=None):
        self.action, self.entries, self.characters = action, entries, characters
        self.printed, self.argv = printed, argv
        self.label = label or entries_label(entries)
        self.outcomes = []


def text_cases(mount, work, ravlen, spec_size):
    small = os.path.join(mount.backing, "text-small")
    full = os.path.join(mount.backing, "text-full")
    for path, aces in ((small, SMALL_ACL), (full, FULL_ACL)):
        os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
        os.setxattr(path, BACKING_ACL_NAME, acl_bytes(aces))
    small_m = os.path.join(mount.dir, "text-small")
    full_m = os.path.join(mount.dir, "text-full")
    cases = []
    for share, label in ((None, "1 entry"), (4, "1/4"), (2, "1/2"), (1, "full")):
        if share is None:
            text, entries = verbose_entry(4000) + "\n", 1
        else:
            text, entries = spec_of_length(spec_size // share)
        spec_file = os.path.join(work, "spec-%d" % len(text))
        with open(spec_file, "w") as out:
            out.write(text)
        cases.append(TextCase("-S spec file (set)", entries, len(text), entries,
                              [ravlen, "--test", "-S", spec_file, small_m], label))
    for entries in (1, 25, 50, 100):
        text = ",".join(Ace(None, "rx", uid=5000 + k).text() for k in range(entries))
        cases.append(TextCase("-a at 0", entries, len(text), len(SMALL_ACL) + entries,
                              [ravlen, "--test", "-a", text, "0", small_m]))
    # Removing named users that the 128-entry ACL holds shortens what is
    # printed; removing users it does not hold keeps the printing constant
    # and leaves the parsing and matching.
    for held, first_uid in (("", 3000), (", none held", 6000)):
        for entries in (1, 25, 50, 100):
            text = ",".join(Ace(None, "rx", uid=first_uid + k).text() for k in range(entries))
            printed = len(FULL_ACL) - (0 if held else entries)
            cases.append(TextCase("-x from 128" + held, entries, len(text), printed,
                                  [ravlen, "--test", "-x", text, full_m]))
    return cases


def measure_text(cases, scratch, rounds):
    for _ in range(rounds):
        for case in cases:
            outcome = run_child(case.argv, os.devnull, os.path.join(scratch, "stderr"), scratch)
            if outcome.status != 0:
                raise Failure("%s %s ended with status %d" % (case.action, case.label, outcome.status))
            case.outcomes.append(outcome)
    print("### Text side alone: test mode on one file, %d rounds\n" % rounds)
    rows, baseline = [], None
    for case in cases:
        ms = 1e3 * statistics.median(o.seconds for o in case.outcomes)
        if case.entries == 1:
            baseline = ms  # each action's first case
        extra = ms - baseline
        per_entry = "%.1f" % (1e3 * extra / (case.entries - 1)) if case.entries > 1 else "-"
        rows.append([case.action, case.label, str(case.characters), str(case.entries),
                     str(case.printed), "%.2f" % ms, "%.2f" % extra, per_entry,
                     "%.1f" % (max(o.max_rss_kib for o in case.outcomes) / 1024.0)])
    print_table(["action", "input", "characters", "entries in", "entries printed",
                 "wall ms (median)", "ms over 1 entry", "µs per added entry", "peak RSS MiB"], rows)


# --- System calls of one walk ---------------------------------------------------

def strace_summary(argv, tree, scratch, label):
    out = os.path.join(scratch, "strace.txt")
    subprocess.call(["strace", "-c", "-f", "-o", out] + argv, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, env=CHILD_ENV)
    rows = []
    with open(out) as summary:
        for line in summary:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors], syscall
            if len(fields) >= 5 and re.match(r"^[\d.]+$", fields[0]) and fields[-1] != "total":
                calls = int(fields[3])
                errors = int(fields[4]) if len(fields) == 6 else 0
                rows.append((calls, fields[-1], errors))
    rows.sort(reverse=True)
    print("#### %s on %s (%d objects)\n" % (label, tree.name, tree.objects))
    print_table(["system call", "calls", "per object", "failed"],
                [[name, str(calls), "%.2f" % (calls / tree.objects), str(errors)]
                 for calls, name, errors in rows if calls / tree.objects >= 0.01])


def report_system_calls(tree, ravlen, floor, scratch):
    print("### System calls of one run (strace -c -f)\n")
    strace_summary([ravlen, "-R", "-s", acl_text(tree.aces), tree.top], tree, scratch, "ravlen -R -s")
    strace_summary([ravlen, "-R", "-b", tree.top], tree, scratch, "ravlen -R -b")
    tree.restore()
    strace_summary([floor, tree.top, "0x" + tree.bytes.hex()], tree, scratch, "floor")


# --- Main ------------------------------------------------------------------------

CHILD_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}


def measure_tree(tree, contenders, planner, later_objects, mount, scratch):
    chosen, rounds = planner.plan(contenders, tree.objects, later_objects)
    measure_alternating(chosen, tree, mount, scratch, rounds)
    planner.learn(chosen, tree)
    report_tree(tree, contenders, rounds)


def main():
    ravlen, nfs4fs, floor, work = sys.argv[1:5]
    sizes = sorted(env_list("BENCH_SIZES", [1000, 10000, 100000]))
    rounds = env_int("BENCH_ROUNDS", 5)
    budget = env_int("BENCH_BUDGET", 480)
    big_files = env_int("BENCH_BIG_ACL_FILES", 1000)
    text_rounds = env_int("BENCH_TEXT_ROUNDS", 41)
    spec_size = env_int("BENCH_SPEC_CHARS", 65536)
    mount_options = os.environ.get("BENCH_MOUNT_OPTIONS", "-s").split()
    latency_us = env_int("BENCH_LATENCY_US", 0)
    if latency_us:
        mount_options.append("--latency-us=%d" % latency_us)
    if CLIENT:
        mount_options.append("--client=%d" % CLIENT)
        # The tool's id-mapping domain, and the attribute the floor uses.
        conf = os.path.join(work, "idmapd.conf")
        with open(conf, "w") as out:
            out.write("[General]\nDomain = %s\n" % CLIENT_DOMAIN)
        CHILD_ENV["RAVLEN_IDMAPD_CONF"] = conf
        CHILD_ENV["FLOOR_XATTR"] = ACL_NAME
    depths = sorted(env_list("BENCH_DEPTHS", [2, 20, 200]))
    depth_objects = env_int("BENCH_DEPTH_OBJECTS", 200)
    depth_dirs = env_int("BENCH_DEPTH_DIRS", max(depths, default=0))
    depth_core_only = os.environ.get("BENCH_DEPTH_CONTENDERS", "core") == "core"
    depth_rounds = env_int("BENCH_DEPTH_ROUNDS", 1)
    plan_objects = env_int("BENCH_PLAN_OBJECTS", 1000)
    noop_objects = env_int("BENCH_NOOP_OBJECTS", 1000)
    stop_objects = env_int("BENCH_STOP_OBJECTS", 2000)
    stop_jobs = env_list("BENCH_STOP_JOBS", [4, 16, 64])
    stop_latency_us = env_int("BENCH_STOP_LATENCY_US", 500)
    stop_rounds = env_int("BENCH_STOP_ROUNDS", 5)
    # BENCH_BEFORE: an earlier build's ravlen, measured beside this one in
    # the plan table.
    builds = ([("before", os.environ["BENCH_BEFORE"])] if os.environ.get("BENCH_BEFORE") else [])
    builds.append(("this build", ravlen))
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch)

    started = time.monotonic()
    print("## ravlen tree-walk benchmark\n")
    print("nproc %d; load average %.1f at the start; trees of %s objects; chains of depth %s "
          "(%d objects, %d of them directories); at most %d rounds; budget %s; nfs4fs %s\n"
          % (os.cpu_count(), os.getloadavg()[0], ", ".join(map(str, sizes)) or "no",
             ", ".join(map(str, depths)) or "none", depth_objects, depth_dirs, rounds,
             "%d s" % budget if budget > 0 else "none", " ".join(mount_options) or "(defaults)"))
    planner = Planner(budget, rounds)
    mount = stop_mount = None
    try:
        mount = Mount(nfs4fs, work, mount_options)
        results = []
        # The smallest tree first and the cheap tables next, so that the
        # budget is known to be spent on the big trees only.
        if sizes:
            progress("building t%d" % sizes[0])
            tree = Tree(mount, "t%d" % sizes[0], sizes[0], SMALL_ACL)
            contenders = tree_contenders(tree, ravlen, floor, scratch)
            measure_tree(tree, contenders, planner, sizes[1:], mount, scratch)
            results.append((tree, contenders))
        if big_files > 0:
            progress("building big%d" % big_files)
            big = Tree(mount, "big%d" % big_files, big_files, FULL_ACL, flat=True)
            # Adding to a full ACL cannot be stored; it is measured in test mode.
            measure_tree(big, tree_contenders(big, ravlen, floor, scratch, with_add_store=False),
                         Planner(0, min(rounds, 3)), [], mount, scratch)
        if plan_objects > 0:
            progress("building plan%d" % plan_objects)
            plan = Tree(mount, "plan%d" % plan_objects, plan_objects, SMALL_ACL)
            contenders = plan_contenders(plan, floor, builds)
            plan_rounds = env_int("BENCH_PLAN_ROUNDS", 5)
            measure_alternating(contenders, plan, mount, scratch, plan_rounds)
            report_plan(plan, contenders, plan_rounds)
        if noop_objects > 0:
            progress("building noop%d" % noop_objects)
            noop = Tree(mount, "noop%d" % noop_objects, noop_objects, SMALL_ACL, trivial=True)
            contenders = noop_contenders(noop, ravlen, floor)
            noop_rounds = min(rounds, 3)
            measure_alternating(contenders, noop, mount, scratch, noop_rounds)
            report_noop(noop, contenders, noop_rounds)
        if stop_objects > 0 and stop_jobs:
            # Workers need a mount that serves requests at once, each
            # waiting as a server's answer would.
            stop_mount = Mount(nfs4fs, work, ["--latency-us=%d" % stop_latency_us], name="stop-")
            progress("building stop%d" % stop_objects)
            stop = Tree(stop_mount, "stop%d" % stop_objects, stop_objects, SMALL_ACL)
            print("At %d µs a request, on a mount serving up to 128 requests at once.\n" % stop_latency_us)
            measure_stop(stop, ravlen, stop_jobs, stop_rounds, scratch)
        if text_rounds > 0:
            progress("text side")
            measure_text(text_cases(mount, work, ravlen, spec_size), scratch, text_rounds)
        if env_int("BENCH_STRACE", 1) and results:
            progress("strace")
            report_system_calls(results[0][0], ravlen, floor, scratch)
        for index, objects in enumerate(sizes[1:], start=1):
            progress("building t%d" % objects)
            tree = Tree(mount, "t%d" % objects, objects, SMALL_ACL)
            contenders = tree_contenders(tree, ravlen, floor, scratch)
            measure_tree(tree, contenders, planner, sizes[index + 1:], mount, scratch)
            results.append((tree, contenders))
        report_growth(results)
        chains = []
        for depth in depths:
            progress("building depth%d" % depth)
            tree = Tree(mount, "depth%d" % depth, depth_objects, SMALL_ACL, depth=depth, dirs=depth_dirs)
            contenders = tree_contenders(tree, ravlen, floor, scratch)
            if depth_core_only:
                contenders = [c for c in contenders if c.core]
            measure_tree(tree, contenders, Planner(0, min(rounds, depth_rounds)), [], mount, scratch)
            chains.append((tree, contenders))
        report_growth(chains, by_depth=True)
        print("Whole run: %.0f s; load average %.1f at the end" % (time.monotonic() - started,
                                                                   os.getloadavg()[0]))
    except (Failure, OSError, subprocess.CalledProcessError) as failure:
        print("benchmark stopped: %s" % failure, file=sys.stderr)
        return 1
    finally:
        for opened in (stop_mount, mount):
            if opened:
                opened.close()
    return 0


if __name__ == "__main__":
    # A signal ends the run through the normal unwinding, which unmounts.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: sys.exit(128 + number))
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("benchmark interrupted", file=sys.stderr)
        sys.exit(130)
