"""texloom's journal: a patch killed at any of its writes into the SWP file
or the journal (SIGKILL: a crash, the power going off) is rolled back by the
next run, right after its SWP path, with one line; texloom-import --recover
does the same. Afterwards the SWP file is byte for byte, and its time too,
as before the cut-off run; nothing is left beside it. A journal that can't
be made refuses the patch before its first write.
"""

import os
import subprocess

import pytest

from levelfiles import Block, bmp8, index_pixels
from texloom_e2e import (BITMAP_LOADED, CONFIRM, FILE_SIZE_LIMIT, SYSTEM_CALLS, WRITE_CALLS, ask_block, asan_options,
                         assert_ended, both_defaults, choose, description, give_bitmap, keep, key, limited, mtime_ns,
                         named_by, open_level, out, plain_process, texture_count, traced, traced_calls, write_level,
                         ALL_DONE, CLOSED, binary, failing_writes_command)

ROLLED_BACK = ("\nAn earlier run was cut off while it patched the SWP file: its blocks are put back as they "
               "were.\n")
NO_JOURNAL = "\n ERROR! .. can't make a journal beside the SWP file :P\n"
NO_USE = "\nThe journal beside the SWP file was of no use (cut short, or of another file) and is deleted.\n"


def chain_level(level_dir):
    """An 8 x 8 texture with mip levels 4 x 4 and 2 x 2, rows padded (each
    row its own write), and its bitmap in play/tex.bmp."""
    blocks = [Block(8, 8, 8, pitch=12), Block(4, 4, 8, mip_flag=1, pitch=8), Block(2, 2, 8, mip_flag=2, pitch=4)]
    level = write_level(level_dir, blocks)
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, index_pixels(8, 8)))
    return level


def patch_steps(blocks):
    return (open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
            + [out(BITMAP_LOADED), out(CONFIRM), key("k")])


def killed_at(name, k):
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=" + asan_options("detect_leaks=0"),
            "-e", "trace=" + name, "-e", "inject=%s:signal=SIGKILL:when=%d" % (name, k)]


def assert_nothing_beside(level_dir):
    assert sorted(os.listdir(level_dir)) == ["TestScene-130.pid", "TestScene-130.swp", "play"]


@SYSTEM_CALLS
def test_a_patch_killed_at_any_write_is_rolled_back(session_in, level_dir):
    level = chain_level(level_dir)
    play = level_dir / "play"
    swp = level_dir / "TestScene-130.swp"
    before = keep(swp)

    # One whole traced patch: its writes into the SWP file and the journal,
    # each as strace counts the calls of its name.
    log = level_dir / "calls.log"
    s = session_in(play, traced(log, WRITE_CALLS), preexec_fn=plain_process())
    s.play(patch_steps(level.blocks) + [out(ALL_DONE), key("k"), out(CLOSED)])
    assert_ended(s, 0)
    real = os.path.realpath(swp)
    seen = {}
    points = []
    for name, path, _ in traced_calls(log):
        seen[name] = seen.get(name, 0) + 1
        if path in (real, real + ".journal"):
            points.append((name, seen[name], path == real))
    os.remove(log)
    assert len([p for p in points if p[2]]) == 14, points  # a write a row
    # The run after this kill point is texloom's own; after the others, --recover.
    next_run = [p for p in points if p[2]][2]

    recover = [named_by("TEXLOOM_IMPORT"), "--recover", "../TestScene-130.pid", "../TestScene-130.swp"]
    for name, k, into_swp in points:
        swp.write_bytes(before.data)
        os.utime(swp, ns=(os.stat(swp).st_atime_ns, before.mtime))
        s = session_in(play, killed_at(name, k) + [binary()], preexec_fn=plain_process())
        s.play(patch_steps(level.blocks))
        assert s.end() == (None, 9), (name, k)
        if (name, k, into_swp) == next_run:
            # The next run of texloom rolls it back after its SWP path.
            s = session_in(play, preexec_fn=plain_process())
            s.play(both_defaults() + [out(ROLLED_BACK)] + texture_count(3) + ask_block("0", "z")
                   + description(level.blocks, 0))
            s.close()
        else:
            done = subprocess.run(recover, cwd=str(play), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            assert (done.returncode, done.stderr) == (0, b""), (name, k)
        assert swp.read_bytes() == before.data, (name, k)
        assert mtime_ns(swp) == before.mtime, (name, k)
        assert_nothing_beside(level_dir)


@pytest.mark.parametrize("k", [1, 5, 11])
def test_a_patch_cut_off_in_the_process_is_rolled_back_by_the_next_run(session_in, level_dir, monkeypatch, k):
    """On every platform (Windows has no SIGKILL, and Wine no strace): the
    process ends at once at its k-th write into the SWP file (of its 14,
    a row each), and the next run puts the blocks and the time back."""
    level = chain_level(level_dir)
    play = level_dir / "play"
    swp = level_dir / "TestScene-130.swp"
    before = keep(swp)
    monkeypatch.setenv("TEXLOOM_DIE_AT_WRITE", str(k))
    s = session_in(play, failing_writes_command(), preexec_fn=plain_process())
    s.play(patch_steps(level.blocks))
    assert s.end()[0] == 9
    if k > 1:
        assert swp.read_bytes() != before.data  # half written
    monkeypatch.delenv("TEXLOOM_DIE_AT_WRITE")
    s = session_in(play, preexec_fn=plain_process())
    s.play(both_defaults() + [out(ROLLED_BACK)] + texture_count(3) + ask_block("0", "z")
           + description(level.blocks, 0))
    s.close()
    assert swp.read_bytes() == before.data
    assert mtime_ns(swp) == before.mtime
    assert_nothing_beside(level_dir)


def test_a_journal_of_no_use_is_deleted_after_the_swp_path(session_in, level_dir):
    """A journal cut short while it was written (before any write into the
    SWP file) is deleted, with one line, and the run goes on."""
    level = chain_level(level_dir)
    kept = keep(level_dir / "TestScene-130.swp")
    journal = level_dir / "TestScene-130.swp.journal"
    journal.write_bytes(b"TXLMJRN1" + bytes(30))
    s = session_in(level_dir / "play", preexec_fn=plain_process())
    s.play(both_defaults() + [out(NO_USE)] + texture_count(3) + ask_block("0", "z")
           + description(level.blocks, 0))
    s.close()
    kept.assert_unchanged()
    assert not journal.exists()


@FILE_SIZE_LIMIT
def test_no_journal_no_patch(session_in, level_dir):
    level = chain_level(level_dir)
    kept = keep(level_dir / "TestScene-130.swp")
    # Past the chain's last row, short of its journal.
    last = level.blocks[-1]
    limit = last.swp_offset + (last.height - 1) * last.pitch + last.width + 8
    s = session_in(level_dir / "play", limited(limit), preexec_fn=plain_process())
    s.play(patch_steps(level.blocks) + [out(NO_JOURNAL), key("k")])
    assert_ended(s, 1)
    kept.assert_unchanged()
    assert_nothing_beside(level_dir)
