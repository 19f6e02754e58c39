"""texloom-import's journal: the old pixels of every block it writes go into
LEVEL.swp.journal beside the SWP file before its first write, and the journal
goes once the writes are done and flushed. A run cut off between them (here:
killed by SIGKILL at each of its writes into the SWP file and the journal) is
rolled back by the next run or by --recover: the SWP file is then byte for
byte, and its time too, as before the cut-off run, or as after it where the
kill came once the journal was gone; nothing is left beside it. Also the
order of those steps, the file renamed over before and during the writes,
and what the programs that only read make of a cut-off run's journal.
"""

import os
import shutil
import subprocess
import time

import pytest
from PIL import Image

from levelfiles import Block
from texloom_e2e import (FILE_SIZE_LIMIT, PALETTES, SYSTEM_CALLS, WRITE_CALLS, asan_options, export, keep, limited,
                         mtime_ns, named_by, run_import, set_old_mtime, traced, traced_calls, under_wine, write_level)

PID = "../TestScene-130.pid"
SWP = "../TestScene-130.swp"
PREFIX = "texloom-import: "
KILLED = (-9, 128 + 9)  # the program's status, or strace's after it


def journal_level(level_dir):
    """A 16 x 12 texture with mip levels 8 x 6 and 4 x 3 whose rows are
    padded (each row its own write), a texture of its own after it, and the
    pictures: play/m.png for the chain, play/folder/ for blocks 0 and 3."""
    blocks = [Block(16, 12, 8, palette=1, pitch=20), Block(8, 6, 8, mip_flag=1, palette=1, pitch=12),
              Block(4, 3, 8, mip_flag=2, palette=1, pitch=8), Block(4, 3, 8, palette=1, pitch=6)]
    level = write_level(level_dir, blocks, palettes=PALETTES)
    play = level_dir / "play"
    colours = PALETTES[1]

    def picture(path, width, height, shift):
        image = Image.new("RGB", (width, height))
        image.putdata([colours[(x * 3 + y * 5 + shift) % len(colours)] for y in range(height) for x in range(width)])
        image.save(path)

    picture(play / "m.png", 16, 12, 1)
    (play / "folder").mkdir()
    picture(play / "folder" / "0.png", 16, 12, 2)
    picture(play / "folder" / "3.png", 4, 3, 3)
    return level


RUNS = [
    pytest.param(["--mips", "halve", PID, SWP, "0", "m.png"], id="chain-with-mips"),
    pytest.param([PID, SWP, "folder"], id="folder-of-blocks"),
]


def import_command():
    return [named_by("TEXLOOM_IMPORT")]


def injected(name, what, k):
    """strace making the k-th call of name do what (a signal, a delay); as
    traced(), LeakSanitizer off, which can't work under ptrace."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=" + asan_options("detect_leaks=0"),
            "-e", "trace=" + name, "-e", "inject=%s:%s:when=%d" % (name, what, k)]


def killed_at(name, k):
    return injected(name, "signal=SIGKILL", k)


def reset(swp, kept):
    swp.write_bytes(kept.data)
    os.utime(swp, ns=(os.stat(swp).st_atime_ns, kept.mtime))


def run(play, command):
    done = subprocess.run(command, cwd=str(play), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def calls_of_a_whole_run(level_dir, args):
    """The calls of one whole traced run: for each kill point, the call's
    name and which invocation of it (counted as strace counts them), and
    whether the journal was gone by then ("journal" for a write into the
    journal itself); the SWP file's bytes afterwards."""
    play = level_dir / "play"
    log = level_dir / "calls.log"
    names = ("unlink", "unlinkat", "fsync", "fdatasync") + WRITE_CALLS
    status, _, stderr = run(play, traced(log, names, import_command()) + args)
    assert status == 0, stderr
    swp = os.path.realpath(level_dir / "TestScene-130.swp")
    journal = swp + ".journal"
    seen = {}
    points = []
    gone = False
    for name, path, entry in traced_calls(log):
        seen[name] = seen.get(name, 0) + 1
        if name in WRITE_CALLS and path == swp:
            points.append((name, seen[name], gone))
        elif name in WRITE_CALLS and path == journal:
            points.append((name, seen[name], "journal"))
        elif name in ("unlink", "unlinkat") and "TestScene-130.swp.journal" in entry:
            points.append((name, seen[name], False))  # killed at its entry: the journal stays
            gone = True
        elif gone and name in ("fsync", "fdatasync"):
            points.append((name, seen[name], True))  # the folder's flush after the journal went
    os.remove(log)
    return points, (level_dir / "TestScene-130.swp").read_bytes()


def assert_nothing_beside(level_dir):
    assert sorted(os.listdir(level_dir)) == ["TestScene-130.pid", "TestScene-130.swp", "play"]


@SYSTEM_CALLS
@pytest.mark.parametrize("args", RUNS)
def test_a_run_killed_at_any_write_is_rolled_back(level_dir, args):
    journal_level(level_dir)
    play = level_dir / "play"
    swp = level_dir / "TestScene-130.swp"
    before = keep(swp)
    points, after = calls_of_a_whole_run(level_dir, args)
    assert after != before.data
    assert len([p for p in points if p[2] == "journal"]) > 2, points  # its header, spans, checksum
    assert len([p for p in points if p[2] is False and p[0] in WRITE_CALLS]) > 10, points  # rows
    for name, k, journal_gone in points:
        reset(swp, before)
        status, _, _ = run(play, killed_at(name, k) + import_command() + args)
        assert status in KILLED, (name, k, status)
        status, stdout, stderr = run_import(play, "--recover", PID, SWP)
        assert (status, stderr) == (0, ""), (name, k)
        assert len(stdout.splitlines()) == 1, (name, k, stdout)
        assert swp.read_bytes() == (after if journal_gone is True else before.data), (name, k, stdout)
        assert mtime_ns(swp) == before.mtime, (name, k)
        assert_nothing_beside(level_dir)


@SYSTEM_CALLS
def test_readers_refuse_a_cut_off_run_until_it_is_recovered(level_dir):
    level = journal_level(level_dir)
    swp = level_dir / "TestScene-130.swp"
    before = keep(swp)
    play = level_dir / "play"
    points, _ = calls_of_a_whole_run(level_dir, RUNS[0].values[0])
    reset(swp, before)
    # Killed at the chain's third write into the SWP file: two rows written.
    name, k, _ = [p for p in points if p[0] in WRITE_CALLS and p[2] is False][2]
    assert run(play, killed_at(name, k) + import_command() + RUNS[0].values[0])[0] in KILLED
    assert swp.read_bytes() != before.data  # half written
    refusal = ("the SWP file %s has the journal of a run that was cut off while it wrote into it, so its "
               "blocks may be half written; `texloom-import --recover %s %s` rolls that run back\n" % (SWP, PID, SWP))
    for program, args in [(export, ["--out", "x", PID, SWP, "0"]), (export, ["--list", PID, SWP]),
                          (export, ["--sheet", "sheet", PID, SWP]), (export, ["--pack", "pack", PID, SWP]),
                          (run_import, ["--dry-run", PID, SWP, "0", "m.png"])]:
        status, stdout, stderr = program(play, *args)
        prefix = PREFIX if program is run_import else "texloom-export: "
        assert (status, stdout, stderr) == (1, "", prefix + refusal), args
    # --list without the SWP file reads only the PID file.
    assert export(play, "--list", PID)[0] == 0
    assert sorted(os.listdir(play)) == ["folder", "m.png"]

    # The next writing run rolls it back first, says so, and goes on.
    status, stdout, stderr = run_import(play, PID, SWP, "3", "folder/3.png")
    assert (status, stderr) == (0, "")
    assert stdout.splitlines()[0] == ("rolled back %s: a run was cut off while it wrote into it; its blocks and "
                                      "time are as they were before that run" % SWP)
    # Every byte but block 3's as before the cut-off run.
    data = swp.read_bytes()
    three = level.blocks[3]
    begin, end = three.swp_offset, three.swp_offset + (three.height - 1) * three.pitch + three.width
    assert data[:begin] + data[end:] == before.data[:begin] + before.data[end:]
    assert data[begin:end] != before.data[begin:end]
    assert mtime_ns(swp) == before.mtime
    assert_nothing_beside(level_dir)
    status, stdout, stderr = run_import(play, "--recover", PID, SWP)
    assert (status, stdout, stderr) == (0, "nothing to recover: %s has no journal beside it\n" % SWP, "")


@pytest.mark.parametrize("make, line", [
    pytest.param(lambda level_dir, data: b"TXLMJRN1" + b"\0" * 20, "deleted %s.journal: it isn't whole (its run was "
                 "cut off before it wrote into %s)" % (SWP, SWP), id="not-whole"),
    pytest.param(None, "deleted %s.journal: it is of another file than %s (made anew since)" % (SWP, SWP),
                 id="of-another-file"),
])
def test_a_journal_of_no_use_is_deleted_and_nothing_rolled_in(level_dir, make, line):
    journal_level(level_dir)
    play = level_dir / "play"
    swp = level_dir / "TestScene-130.swp"
    journal = level_dir / "TestScene-130.swp.journal"
    if make is None:
        if under_wine() or shutil.which("strace") is None:
            pytest.skip("a whole journal of another file is made by a run killed under strace")
        before = keep(swp)
        points, _ = calls_of_a_whole_run(level_dir, RUNS[0].values[0])
        name, k, _ = [p for p in points if p[0] in WRITE_CALLS and p[2] is False][2]
        reset(swp, before)
        assert run(play, killed_at(name, k) + import_command() + RUNS[0].values[0])[0] in KILLED
        # The local copy made anew: the same name and bytes, another file.
        fresh = level_dir / "fresh.swp"
        fresh.write_bytes(swp.read_bytes())
        os.rename(fresh, swp)
    else:
        journal.write_bytes(make(level_dir, swp.read_bytes()))
    kept = keep(swp)
    status, stdout, stderr = run_import(play, "--recover", PID, SWP)
    assert (status, stdout, stderr) == (0, line + "\n", "")
    kept.assert_unchanged()
    assert not journal.exists()


@FILE_SIZE_LIMIT
def test_no_journal_no_write(level_dir):
    """A journal that can't be made (here: past the file-size limit, which the
    blocks themselves are not) refuses the run before its first write."""
    level = journal_level(level_dir)
    play = level_dir / "play"
    kept = keep(level_dir / "TestScene-130.swp")
    # Block 0 ends here; its journal holds all of it and a header.
    first = level.blocks[0]
    limit = first.swp_offset + (first.height - 1) * first.pitch + first.width + 8
    status, stdout, stderr = run(play, limited(limit, import_command()) + [PID, SWP, "0", "folder/0.png"])
    assert (status, stdout) == (1, "")
    assert stderr == PREFIX + "can't make a journal beside the SWP file %s (%s.journal); nothing was written\n" % (
        SWP, SWP)
    kept.assert_unchanged()
    assert_nothing_beside(level_dir)


@SYSTEM_CALLS
def test_the_journal_reaches_the_disk_before_the_first_write_and_goes_after_the_flush(level_dir):
    journal_level(level_dir)
    play = level_dir / "play"
    log = level_dir / "calls.log"
    names = ("openat", "unlink", "unlinkat", "fsync", "fdatasync", "utimensat", "flock") + WRITE_CALLS
    status, _, stderr = run(play, traced(log, names, import_command()) + [PID, SWP, "folder"])
    assert status == 0, stderr
    calls = traced_calls(log)
    swp = os.path.realpath(level_dir / "TestScene-130.swp")
    journal = swp + ".journal"
    folder = os.path.realpath(level_dir)

    def at(found, what):
        where = [i for i, call in enumerate(calls) if found(*call)]
        assert where, "no %s among the calls:\n%s" % (what, log.read_text())
        return where

    made = at(lambda n, p, e: n == "openat" and "TestScene-130.swp.journal" in e and "O_EXCL" in e, "journal made")
    journal_written = at(lambda n, p, e: n in WRITE_CALLS and p == journal, "write of the journal")
    journal_flushed = at(lambda n, p, e: n in ("fsync", "fdatasync") and p == journal, "flush of the journal")
    folder_flushed = at(lambda n, p, e: n in ("fsync", "fdatasync") and p == folder, "flush of the folder")
    swp_written = at(lambda n, p, e: n in WRITE_CALLS and p == swp, "write into the SWP file")
    time_back = at(lambda n, p, e: n == "utimensat" and "TestScene-130.swp" in e and ".journal" not in e, "time put back")
    swp_flushed = at(lambda n, p, e: n in ("fsync", "fdatasync") and p == swp, "flush of the SWP file")
    deleted = at(lambda n, p, e: n in ("unlink", "unlinkat") and "TestScene-130.swp.journal" in e, "journal deleted")
    let_go = at(lambda n, p, e: n == "flock" and p == swp and "LOCK_UN" in e, "unlock")
    assert (made[0] < journal_written[0] and journal_written[-1] < journal_flushed[0] < folder_flushed[0]
            < swp_written[0]), log.read_text()
    assert swp_written[-1] < time_back[0] < swp_flushed[-1] < deleted[0] < folder_flushed[-1] < let_go[-1], \
        log.read_text()


def delayed(name, k, seconds):
    return injected(name, "delay_enter=%d" % (seconds * 1_000_000), k)


@SYSTEM_CALLS
@pytest.mark.parametrize("moment", ["before-the-open-for-update", "during-the-writes"])
def test_swp_renamed_over_is_never_reported_written(level_dir, moment):
    """Another file renamed over the SWP file (a restore by mv) after the
    level was read: before the open for update the run is refused with both
    files as they were; during the writes they are rolled back in the file
    written, and the run fails."""
    journal_level(level_dir)
    play = level_dir / "play"
    swp = level_dir / "TestScene-130.swp"
    before = keep(swp)
    args = [PID, SWP, "folder"]
    if moment == "during-the-writes":
        points, _ = calls_of_a_whole_run(level_dir, args)
        reset(swp, before)
        name, k, _ = [p for p in points if p[0] in WRITE_CALLS and p[2] is False][2]
        command = delayed(name, k, 3)
        message = PREFIX + ("the SWP file %s was moved or replaced during the writes; they are rolled back in the "
                            "file written\n" % SWP)
    else:
        # The second opening of the SWP file, for update, waits.
        log = level_dir / "calls.log"
        run(play, traced(log, ("openat",), import_command()) + args)
        opens = [i + 1 for i, (n, _, e) in enumerate(c for c in traced_calls(log) if c[0] == "openat")
                 if "TestScene-130.swp\"" in e and "O_RDWR" in e]
        os.remove(log)
        reset(swp, before)
        command = delayed("openat", opens[0], 3)
        message = PREFIX + "the SWP file %s was moved or replaced since it was read; nothing was written\n" % SWP
    process = subprocess.Popen(command + import_command() + args, cwd=str(play), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.5)
    moved = level_dir / "moved.swp"
    os.rename(swp, moved)
    other = level_dir / "other.swp"
    other.write_bytes(b"another level's swap file")
    newcomer_time = set_old_mtime(other) - 10**9
    os.utime(other, ns=(os.stat(other).st_atime_ns, newcomer_time))
    os.rename(other, swp)
    stdout, stderr = process.communicate(timeout=60)
    assert (process.returncode, stderr.decode()) == (1, message)
    assert moved.read_bytes() == before.data
    assert swp.read_bytes() == b"another level's swap file"
    assert mtime_ns(swp) == newcomer_time
    assert not (level_dir / "TestScene-130.swp.journal").exists()
    assert not (level_dir / "moved.swp.journal").exists()
