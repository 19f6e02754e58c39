"""The order of the end of the writes: the SWP file's lock is let go only
after its time is put back and it is flushed, so that a run that starts
meanwhile never takes the time of a file whose time isn't back yet."""

import os

from levelfiles import Block, bmp8, index_pixels
from texloom_e2e import (ALL_DONE, BITMAP_LOADED, CLOSED, CONFIRM, SYSTEM_CALLS, assert_ended, choose, give_bitmap,
                         key, open_level, out, plain_process, traced, traced_calls, write_level)


@SYSTEM_CALLS
def test_lock_is_let_go_after_the_time_and_the_flush(session_in, level_dir):
    blocks = [Block(8, 8, 8, pitch=12), Block(4, 4, 8, mip_flag=1, pitch=8), Block(2, 2, 8)]
    write_level(level_dir, blocks)
    real = os.path.realpath(level_dir / "TestScene-130.swp")
    (level_dir / "play" / "tex.bmp").write_bytes(bmp8(8, 8, index_pixels(8, 8)))
    log = level_dir / "calls.log"
    s = session_in(level_dir / "play", traced(log, ("flock", "utimensat", "fsync", "fdatasync")),
                   preexec_fn=plain_process())
    s.play(open_level(blocks, 0) + choose(blocks[0], [], ["y"]) + give_bitmap("tex.bmp")
           + [out(BITMAP_LOADED), out(CONFIRM), key("k"), out(ALL_DONE), key("k"), out(CLOSED)])
    assert_ended(s, 0)

    calls = traced_calls(log)

    def only(found, what):
        at = [i for i, call in enumerate(calls) if found(*call)]
        assert len(at) == 1, "not one %s among the calls:\n%s" % (what, log.read_text())
        return at[0]

    locked = only(lambda name, path, entry: name == "flock" and path == real and "LOCK_EX" in entry,
                  "lock of the SWP file")
    time_back = only(lambda name, path, entry: name == "utimensat" and "TestScene-130.swp" in entry,
                     "utimensat of the SWP file")
    flushed = only(lambda name, path, entry: name in ("fsync", "fdatasync") and path == real, "fsync of the SWP file")
    let_go = only(lambda name, path, entry: name == "flock" and path == real and "LOCK_UN" in entry,
                  "unlock of the SWP file")
    assert locked < time_back < flushed < let_go, log.read_text()
