#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small valid modules of every
card type and shape, the loader's edge cases and damaged variants, register
scripts, and VGM and DRO files. Run it again after changing it; the files it
writes are checked in under fuzz/corpus/<target>/."""
import gzip
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

MAGIC = b"NUV-JEX\x00"


def instrument(name=b"", regs=(0x01, 0x10, 0xF0, 0x77, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00)):
    return name + b"\x00" + bytes(regs)


def module(blocks, chunks, name=b"seed", comment=None, bd=0, last_track=None, tempo=130, speed=6,
           card=0, last_left=0, instruments=None, positions=(0,), trailing=b""):
    """blocks: list of (last_line, [track ids]); chunks: event bytes for ids 1, 2, ..."""
    if comment is None:
        comment = [b""] * 14
    if instruments is None:
        instruments = [instrument(b"lead")]
    if last_track is None:
        last_track = len(blocks[0][1]) - 1
    out = bytearray(MAGIC)
    out += name + b"\x00"
    for line in comment:
        out += line + b"\x00"
    out += bytes([bd, last_track, tempo, speed, card, last_left, len(instruments)])
    for record in instruments:
        out += record
    out += bytes([len(positions) - 1]) + bytes(positions)
    out += bytes([len(blocks) - 1])
    for last_line, ids in blocks:
        out.append(last_line)
        for track_id in ids:
            out += struct.pack(">H", track_id)
    for chunk in chunks:
        out += chunk
    out += trailing
    return bytes(out)


def note(n, inst=None, effects=()):
    """One track event: a note, an optional instrument, effect pairs."""
    if inst is None and not effects:
        return bytes([n])
    if not effects:
        return bytes([n | 0x80, inst or 0])
    out = bytearray([n | 0x80, (inst or 0) | 0x80])
    for i, (effect, parameter) in enumerate(effects):
        more = 0x80 if i + 1 < len(effects) else 0
        out += bytes([effect | more, parameter])
    return bytes(out)


def lines(events, count):
    """count events, cycling through the given ones."""
    return b"".join(events[i % len(events)] for i in range(count))


def modules():
    seeds = {}
    # The smallest module of the format description: one track, one
    # instrument, one block of two lines.
    seeds["example_52_bytes"] = module([(1, [1])], [bytes([0xB1, 0x01, 0x7F])], name=b"A", last_left=0)

    melody = [note(49, 1), note(0), note(53), note(127), note(56, 1, [(12, 40)]), note(0)]
    for card in range(4):
        tracks = 18 if card in (2, 3) else 9
        ids = [(t % 3) + 1 if t < 6 else 0 for t in range(tracks)]
        seeds[f"card{card}_three_chunks"] = module(
            [(15, ids), (15, list(reversed(ids)))],
            [lines(melody, 16), lines([note(37, 2), note(0), note(127), note(0)], 16),
             lines([note(61, 1, [(4, 0x37)]), note(0)], 16)],
            card=card, last_left=tracks // 2 - 1, positions=(0, 1, 0),
            instruments=[instrument(b"lead"), instrument(b"bass", (0x21, 0x1A, 0xC5, 0x26, 0x01,
                                                                    0x21, 0x00, 0xA5, 0x16, 0x02, 0x0E))],
            bd=0x20 if card == 3 else 0)

    # Every effect number with a few parameters, on every card type.
    effect_events = []
    for effect in range(17):
        for parameter in (0, 1, 0x37, 0x80, 0xFF):
            if effect == 15 and parameter == 255:
                continue  # the stop comes last
            effect_events.append(note(25 + effect % 60, 1 + effect % 2, [(effect, parameter)]))
    effect_events.append(note(97, 0))
    effect_events.append(note(126, 1))
    for card in range(4):
        seeds[f"card{card}_every_effect"] = module(
            [(255, [1, 2, 0])], [lines(effect_events, 256),
                                 lines([note(60, 2, [(3, 8), (1, 4), (13, 0x31)]), note(0)], 256)],
            card=card, last_left=0, instruments=[instrument(b"a"), instrument(b"b")])

    seeds["portamento_vibrato_slides"] = module(
        [(31, [1, 2])],
        [lines([note(40, 1), note(0, 0, [(3, 4)]), note(52, 0, [(3, 0)]), note(0, 0, [(4, 0xF3)]),
                note(0, 0, [(1, 0xFF)]), note(0, 0, [(2, 0xFF)])], 32),
         lines([note(96, 1, [(1, 0xFF)]), note(1, 1, [(2, 0xFF)]), note(0, 0, [(13, 0xF0)]),
                note(0, 0, [(13, 0x0F)])], 32)], card=3, last_left=0)
    seeds["stops_itself"] = module([(3, [1])], [lines([note(49, 1), note(0), note(0, 0, [(15, 255)]), note(0)], 4)])
    seeds["jumps_and_breaks"] = module(
        [(7, [1]), (7, [2])],
        [lines([note(49, 1), note(0, 0, [(11, 1)])], 8), lines([note(50, 1), note(0, 0, [(15, 0)])], 8)],
        positions=(0, 1, 1, 0))
    seeds["tempo_and_speed_changes"] = module(
        [(7, [1])], [lines([note(49, 1, [(15, 1)]), note(0, 0, [(9, 0)]), note(0, 0, [(9, 255)]),
                            note(0, 0, [(15, 254)]), note(0, 0, [(9, 1), (15, 45)])], 8)], tempo=0, speed=0)
    seeds["never_loops_jump_forward"] = module(
        [(0, [1])], [note(49, 1, [(11, 200)])], positions=tuple(range(10)))

    # The loader's edge cases.
    seeds["no_instruments"] = module([(0, [1])], [note(49)], instruments=[])
    seeds["long_name_and_comment"] = module(
        [(0, [1])], [note(49, 1)], name=b"N" * 50, comment=[b"c" * 55] * 14)
    seeds["chunk_sized_by_later_shorter_block"] = module(
        [(63, [5, 0]), (63, [1, 2]), (63, [3, 4]), (15, [5, 0])],
        [note(1, 1), note(2), note(3), note(4)] + [lines([note(49, 1), note(0)], 16)],
        positions=(0, 3, 1, 2))
    seeds["chunk_sized_by_later_longer_block"] = module(
        [(0, [1, 0]), (15, [2, 0]), (0, [3, 0]), (0, [4, 0]), (63, [2, 0])],
        [note(1), lines([note(49, 1), note(127)], 64), note(3), note(4)], positions=(1, 4, 1))
    seeds["same_id_on_two_tracks"] = module([(3, [1, 1, 1])], [lines([note(49, 1), note(0)], 4)])
    seeds["empty_tracks"] = module([(3, [0, 1, 0])], [lines([note(49, 1)], 4)])
    seeds["one_line_block"] = module([(0, [1, 2])], [note(49, 1), note(127)])
    seeds["order_entry_past_last_block"] = module([(1, [1])], [lines([note(49, 1), note(0)], 2)],
                                                  positions=(0, 7, 250))
    seeds["bytes_after_last_chunk"] = module([(1, [1])], [lines([note(49, 1), note(0)], 2)], trailing=b"\xff" * 40)
    seeds["track_id_32768_keeps_blank"] = module([(3, [0x8000, 1])], [lines([note(49, 1)], 4)])
    seeds["parameter_bytes_with_bit_7"] = module(
        [(3, [1])], [lines([note(49, 1, [(1, 0x80), (2, 0xFF), (12, 0x81)])], 4)])
    seeds["eighteen_tracks_thirtyfive_instruments"] = module(
        [(3, list(range(1, 19)))], [lines([note(10 + t, 1 + t)], 4) for t in range(18)],
        card=3, last_left=8, instruments=[instrument(bytes([65 + i % 26]) * 30) for i in range(35)])
    seeds["hundred_positions_ten_blocks"] = module(
        [(3, [b + 1]) for b in range(10)], [lines([note(20 + b, 1)], 4) for b in range(10)],
        positions=tuple(i % 10 for i in range(100)))

    # Damaged and rejected files.
    good = seeds["card3_three_chunks"]
    seeds["bad_magic_lower_case"] = b"nuv-jex\x00" + good[8:]
    seeds["bad_byte_after_magic"] = good[:7] + b"\x01" + good[8:]
    seeds["only_magic"] = MAGIC[:7]
    seeds["magic_and_zero"] = MAGIC
    for cut in (20, 40, 60, len(good) // 2, len(good) - 1):
        seeds[f"truncated_at_{cut}"] = good[:cut]
    seeds["chunk_nobody_names"] = module([(0, [2])], [note(49), note(50)])
    seeds["counts_past_limits"] = MAGIC + b"\x00" + b"\x00" * 14 + bytes([0, 30, 130, 6, 0, 0, 40])
    seeds["endless_effect_pairs"] = module([(0, [1])], [bytes([0x81, 0x81]) + b"\x81\x00" * 200])
    return seeds


def opl_scripts():
    return {
        "opl2_note": "# one OPL2 voice\nw 001 20\nw 020 01\nw 040 10\nw 060 f0\nw 080 77\n"
                     "w 023 01\nw 043 00\nw 063 f0\nw 083 77\nw 0a0 98\nw 0b0 31\ns 2000\nw 0b0 11\ns 500\n",
        "opl3_four_op": "w 105 01\nw 104 3f\nw 0c0 31\nw 0c3 30\nw 020 01\nw 028 02\nw 0a0 41\n"
                        "w 0b0 32\ns 1000\nw 1a0 41\nw 1b0 32\nw 1c0 f1\ns 800\n",
        "rhythm": "w 0bd 3f\nw 0a6 57\nw 0b6 09\nw 0a7 57\nw 0b7 09\nw 0a8 57\nw 0b8 09\ns 1200\n",
        "timers_and_tests": "w 002 ff\nw 003 80\nw 004 03\nw 004 80\nw 008 40\nw 001 ff\ns 10\n",
        "comments_and_blanks": "\n  # only comments\n\t\nw 1ff ff # trailing comment\r\ns 0\n",
        "bad_lines": "w 200 00\nw 0a0 100\ns -1\nx 1\nw\ns\n",
        "huge_frame_count": "s 4300000000\n",
    }


def vgm(commands, hardware="opl2", loop_at=None, gd3=True, total=0):
    header = bytearray(0x80)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x151)
    struct.pack_into("<I", header, 0x18, total)
    struct.pack_into("<I", header, 0x34, 0x80 - 0x34)
    if hardware == "opl2":
        struct.pack_into("<I", header, 0x50, 3579545)
    elif hardware == "dual":
        struct.pack_into("<I", header, 0x50, 3579545 | 0xC0000000)
    else:
        struct.pack_into("<I", header, 0x5C, 14318180)
    body = bytes(commands) + b"\x66"
    if loop_at is not None:
        struct.pack_into("<I", header, 0x1C, 0x80 + loop_at - 0x1C)
    out = bytes(header) + body
    if gd3:
        strings = b"".join(s.encode("utf-16-le") + b"\x00\x00" for s in
                           ["title", "", "game", "", "sys", "", "author", "", "2024", "conv", "notes"])
        struct.pack_into("<I", header, 0x14, len(out) - 0x14)
        out = bytes(header) + body + b"Gd3 " + struct.pack("<II", 0x100, len(strings)) + strings
    header = bytearray(out[:0x80])
    struct.pack_into("<I", header, 0x04, len(out) - 0x04)
    return bytes(header) + out[0x80:]


def vgm_files():
    opl2 = [0x5A, 0x20, 0x01, 0x5A, 0xA0, 0x98, 0x5A, 0xB0, 0x31, 0x61, 0x10, 0x27, 0x62, 0x63, 0x70, 0x7F,
            0x5A, 0xB0, 0x11, 0x61, 0x00, 0x01]
    dual = [0x5A, 0xA0, 0x41, 0xAA, 0xA0, 0x42, 0x62, 0xAA, 0xB0, 0x32, 0x63]
    opl3 = [0x5F, 0x05, 0x01, 0x5E, 0xC0, 0x31, 0x5F, 0xA0, 0x41, 0x61, 0xFF, 0xFF, 0x5F, 0xB0, 0x32, 0x72]
    files = {
        "opl2_with_gd3": vgm(opl2, "opl2", total=10000),
        "opl2_loop": vgm(opl2, "opl2", loop_at=9),
        "dual_opl2": vgm(dual, "dual", gd3=False),
        "opl3": vgm(opl3, "opl3"),
        "empty_stream": vgm([], "opl3", gd3=False),
    }
    files["opl3_gzip"] = gzip.compress(files["opl3"], mtime=0)
    files["truncated_command"] = files["opl2_with_gd3"][:0x80 + 4]
    return files


def dro(pairs, hardware=0, codemap=(0x20, 0xA0, 0xB0, 0x40, 0x05, 0xC0), short=0xFE, long=0xFF):
    out = bytearray(b"DBRAWOPL")
    ms = 0
    for code, value in pairs:
        if code == short:
            ms += value + 1
        elif code == long:
            ms += (value + 1) * 256
    out += struct.pack("<HHII", 2, 0, len(pairs), ms)
    out += bytes([hardware, 0, 0, short, long, len(codemap)]) + bytes(codemap)
    for code, value in pairs:
        out += bytes([code, value])
    return bytes(out)


def dro_files():
    notes = [(0, 0x01), (1, 0x98), (2, 0x31), (0xFE, 99), (2, 0x11), (0xFF, 1), (3, 0x3F)]
    return {
        "opl2": dro(notes, 0),
        "dual_opl2": dro(notes + [(0x81, 0x41), (0x82, 0x32)], 1),
        "opl3": dro([(0x84, 0x01), (5, 0x31)] + notes + [(0x81, 0x41)], 2),
        "empty": dro([], 0, codemap=()),
        "full_codemap": dro([(i, i) for i in range(128) if i not in (0x7E, 0x7F)], 2,
                            codemap=range(128), short=0x7E, long=0x7F),
        "pair_count_too_big": dro(notes)[:-4],
    }


def write(target, files):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    mods = modules()
    write("fuzz_loader", mods)
    # Playback needs modules that load; the damaged ones teach it nothing.
    write("fuzz_play", {k: v for k, v in mods.items()
                        if not k.startswith(("bad_", "truncated", "only_", "magic_", "counts_", "chunk_nobody"))})
    write("fuzz_opl_script", opl_scripts())
    write("fuzz_vgm_reader", vgm_files())
    write("fuzz_dro_reader", dro_files())
    return 0


if __name__ == "__main__":
    sys.exit(main())
