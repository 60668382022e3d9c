#!/usr/bin/env python3
"""Writes the modules that the sound tests play (tests/fixtures/sound-*.nuv).

Each is one block of 16 lines that loops: every track starts one sustained
note on line 0 with a near-pure sine instrument (carrier alone, modulator at
its softest), so the sound is steady and its spectrum shows exactly the notes
played, wherever a recording starts. Run it again after changing a module.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")

# Sine carrier: modulator multiplier 1 at total level 63 (silent), carrier
# multiplier 1 with sustain (EG type bit), full level, attack 15, decay 0,
# sustain level 0, release 15, sine waveform, FM connection, no feedback.
SINE = bytes([0x01, 0x3F, 0xF0, 0x0F, 0x00,  # modulator 20 40 60 80 E0
              0x21, 0x00, 0xF0, 0x0F, 0x00,  # carrier   20 40 60 80 E0
              0x00])                         # C0


def module(name, card_type, last_left_track, notes, tempo=130, speed=6, lines=16):
    out = bytearray(b"NUV-JEX\x00")
    out += name.encode("ascii") + b"\x00"
    out += b"\x00" * 14  # empty comment lines
    out += bytes([0x00, len(notes) - 1, tempo, speed, card_type, last_left_track, 1])
    out += b"sine\x00" + SINE
    out += bytes([0, 0])  # one position, playing block 0
    out += bytes([0])  # one block
    out += bytes([lines - 1])
    for track in range(len(notes)):
        out += (track + 1).to_bytes(2, "big")
    for note in notes:
        out += bytes([0x80 | note, 0x01])  # the note with instrument 1
        out += b"\x00" * (lines - 1)  # nothing more: the note sustains
    return bytes(out)


def main():
    # Notes are 1 + 12 * octave + semitone.
    c4, e4, g4, a5, d5 = 49, 53, 56, 70, 63
    files = {
        # OPL3 stereo: track 0 on the left output, tracks 1 and 2 on the right.
        "sound-opl3-stereo.nuv": module("sound opl3 stereo", 3, 0, [a5, c4, g4]),
        # Two OPL2 chips: track 0 on the left chip, track 1 on the right chip.
        "sound-dual-opl2.nuv": module("sound dual opl2", 2, 0, [e4, d5]),
        # AdLib, mono: a three-note chord on both sides.
        "sound-adlib-chord.nuv": module("sound adlib chord", 0, 0, [c4, e4, g4]),
    }
    for name, data in files.items():
        with open(os.path.join(FIXTURES, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
