"""texloom and a level whose swap source is packed (NAME-130.spz, or
NAME-130.spp in SZDD, in any letter case): typed at the SWP prompt it is
refused in the dialogue's own words, the run ends with status 1, and nothing
is opened for update, locked, journalled or written. A .spp without the SZDD
magic is a plain swap image, and is patched as any.
"""

import os

import pytest

from levelfiles import Block, SZDD_MAGIC, bmp8, index_pixels, model_patch, pack_spz, pack_szdd
from texloom_e2e import (BITMAP_LOADED, BLOCK_PROMPT, DEFAULT_SWP, PACKED_SOURCE, SYSTEM_CALLS, TEST_BITMAP,
                         assert_ended, assert_swp, choose, description, dismiss_default, give_bitmap,
                         greeting_and_pid_prompt, line_at_once, out, patch_and_finish, plain_process, set_old_mtime,
                         swp_prompt, take_default, texture_count, traced, traced_calls, write_level)


def blocks():
    return [Block(8, 4), Block(4, 2, mip_flag=1), Block(6, 3, depth=16, pitch=16)]


def tree(folder):
    """Every file below folder: its bytes and last-write time."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def level_with_source(level_dir, name, pack):
    """The level's PID file and, instead of its plain swap file, the source of
    that name: pack(image) its bytes."""
    level = write_level(level_dir, blocks())
    swp = level_dir / "TestScene-130.swp"
    source = level_dir / name
    source.write_bytes(pack(level.swp))
    if source != swp:
        swp.unlink()
    set_old_mtime(source)
    return level, source


def typed_source(name):
    return "../" + name


def refused_dialogue(name):
    """The SWP path typed over the offer; the key that dismissed it is still
    pending and answers the error's wait at once."""
    return (greeting_and_pid_prompt() + take_default() + swp_prompt()
            + dismiss_default(DEFAULT_SWP, typed_source(name)) + [out(PACKED_SOURCE)])


# name: the source's file name; pack(image): its bytes.
PACKED = [
    pytest.param("TestScene-130.spz", pack_spz, id="spz"),
    pytest.param("TestScene-130.SPZ", pack_spz, id="spz-upper-case"),
    pytest.param("TestScene-130.spp", pack_szdd, id="spp"),
    pytest.param("TestScene-130.SPP", pack_szdd, id="spp-upper-case"),
    # Refused by its name alone, before its stream is read.
    pytest.param("TestScene-130.spz", lambda image: b"\x01", id="spz-damaged"),
    pytest.param("TestScene-130.Spp", lambda image: SZDD_MAGIC + b"B", id="spp-damaged"),
]


@pytest.mark.parametrize("name, pack", PACKED)
def test_packed_source_is_refused(session_in, level_dir, name, pack):
    level_with_source(level_dir, name, pack)
    before = tree(level_dir)
    s = session_in(level_dir / "play")
    s.play(refused_dialogue(name))
    assert_ended(s, 1)
    assert tree(level_dir) == before  # the source's bytes and time, and no file made


@SYSTEM_CALLS
def test_packed_source_is_never_opened_for_update_nor_locked(session_in, level_dir, tmp_path):
    name = "TestScene-130.spz"
    _, source = level_with_source(level_dir, name, pack_spz)
    log = tmp_path / "calls.log"
    s = session_in(level_dir / "play", traced(log, ("openat", "flock")), preexec_fn=plain_process())
    s.play(refused_dialogue(name))
    assert_ended(s, 1)
    calls = traced_calls(log)
    assert any(n == "openat" and name in entry for n, _, entry in calls), "the source was never looked at"
    assert not [entry for n, _, entry in calls if n == "flock"]
    opened = [entry for n, _, entry in calls if n == "openat" and str(source.name) in entry]
    assert not [entry for entry in opened if "O_RDWR" in entry or "O_WRONLY" in entry], opened


@pytest.mark.parametrize("name", [
    pytest.param("TestScene-130.spp", id="spp"),
    pytest.param("TestScene-130.SPP", id="spp-upper-case"),
])
def test_spp_without_the_szdd_magic_is_patched_as_a_swap_image(session_in, level_dir, name):
    level, source = level_with_source(level_dir, name, lambda image: image)
    play = level_dir / "play"
    block = level.blocks[0]
    pixels = index_pixels(block.width, block.height)
    (play / "tex.bmp").write_bytes(bmp8(block.width, block.height, pixels))
    before = source.read_bytes()
    old_time = set_old_mtime(source)

    s = session_in(play)
    # The key that dismissed the offer is the key taken before the number.
    s.play(greeting_and_pid_prompt() + take_default() + swp_prompt()
           + dismiss_default(DEFAULT_SWP, typed_source(name)) + texture_count(3)
           + [out(BLOCK_PROMPT), line_at_once("0")] + description(level.blocks, 0)
           + choose(block, [], ["y"]) + give_bitmap("tex.bmp") + [out(BITMAP_LOADED)] + patch_and_finish())
    assert_ended(s, 0)
    assert_swp(source, model_patch(before, level.blocks, [0, 1], block.width, block.height, index=pixels), old_time)
    assert sorted(os.listdir(play)) == [TEST_BITMAP, "tex.bmp"]
