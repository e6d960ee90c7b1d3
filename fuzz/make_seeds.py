#!/usr/bin/env python3
"""Writes the hand-made seeds of the wireless fuzz targets.

    fuzz/make_seeds.py            # writes into fuzz/seeds/<target>/
    fuzz/make_seeds.py OUT_DIR    # writes into OUT_DIR/<target>/ instead

fuzz_wireless_scan reads its input as a program (see the head of fuzz_wireless_scan.cpp):
the first byte picks the radio mode (index into 1, 5, 11, 15, 17; bit 6 makes the socket
refuse to open, bit 7 adds the remote time-out), the second is the channel, then come the
operations, each an opcode byte (taken modulo 12) and its operands. The seeds below answer
the whole set-up of each module make correctly, let a meter be heard, hand in its key,
answer the key loading and then deliver the meter's encrypted telegram again, which the
library decrypts with the key it was given. A few variants leave one exchange unanswered,
answer it wrongly, or end the scan from outside, so that the failure paths start near the
deep states too.

fuzz_telegram_decoder gets the same telegram for both makes, with and without the key.

The telegram and its key are taken from tests/corpus/wireless/telegrams.tsv, so the seeds
follow the corpus if it changes. Run this again after changing the program format of the
wireless target; the seeds the long fuzz run adds (scripts/fuzz-long) sit beside these.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TELEGRAM_NAME = "waterstarm_water_50496629"  # CI 0x8C, inner CI 0x7A, security mode 5

# The opcodes of fuzz_wireless_scan.
STEP, ANSWER, RAW, NEW_METER, KNOWN_METER, STRANGER, KEY, ADVANCE, EXPIRE, END, STEPS, EXCHANGES = range(12)
# Its fixed answers, by index.
CONFIG_ON, CONFIG_OFF, TELIT, RADIOCRAFTS, OK, PROMPT, PROMPT_00, ERROR, EMPTY, TABLE_DUMP = range(10)
# The modes by index: 0 -> 1, 1 -> 5, 2 -> 11, 3 -> 15, 4 -> 17.
MODE_5, MODE_15 = 1, 3


def corpus_telegram():
    path = os.path.join(ROOT, "tests", "corpus", "wireless", "telegrams.tsv")
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row.get("name") == TELEGRAM_NAME:
                return bytes.fromhex(row["key_hex_or_NOKEY"]), bytes.fromhex(row["telegram_hex"])
    sys.exit(f"make_seeds: {TELEGRAM_NAME} not found in {path}")


KEY_BYTES, TELEGRAM = corpus_telegram()
# The telegram without its L-field, and two bytes more. The target writes the L-field by
# the module's rule: a Telit hands on L + 3 bytes, so L is the real one; a Radiocrafts
# hands on L + 1, so L counts the two bytes too. Either way the decoder keeps all of the
# encrypted block (it leaves the last two bytes of a datagram out of the telegram).
AFTER_L = TELEGRAM[1:] + b"\x00\x50"
assert TELEGRAM[0] == len(TELEGRAM) - 1 and len(AFTER_L) <= 255


def exchanges(answer, count):
    out = bytearray()
    while count > 0:
        n = min(count, 255)
        out += bytes([EXCHANGES, answer, n])
        count -= n
    return bytes(out)


def new_meter():
    return bytes([NEW_METER, len(AFTER_L)]) + AFTER_L


def known_meter():
    # Meter 0 of the list: C-field 0x44, then the telegram after its identity.
    rest = AFTER_L[9:]
    return bytes([KNOWN_METER, 0, AFTER_L[0], len(rest)]) + rest


def key(index=0, key_bytes=KEY_BYTES):
    return bytes([KEY, index + 2]) + key_bytes


def gateway(make_answer):
    # The configuration mode and the type query: two exchanges.
    return exchanges(CONFIG_ON, 1) + exchanges(make_answer, 1)


def telit_setup(mode_index):
    rows = 14 if mode_index in (3, 4) else 17  # modes 15 and 17 leave three registers out
    return exchanges(OK, rows)


# Key loading of a Telit: "+++", eight identity registers, sixteen key registers, the
# enabling register and "ATO": 27 exchanges answered "OK\r".
TELIT_KEY_EXCHANGES = 27


def radiocrafts_setup():
    return (exchanges(PROMPT, 1)        # 0x00
            + exchanges(TABLE_DUMP, 1)  # 0x30: the table dump
            + exchanges(PROMPT, 2)      # 0x4D, the setting list
            + exchanges(PROMPT, 1)      # 0xFF
            # The table clearing: positions 1 to 63, four exchange runs each (0x42 and its
            # prompt, the position counter and the position, its optional answer, eight
            # zero bytes and their prompt).
            + exchanges(PROMPT, 63 * 4)
            # Past the loop: back to reception (0x58 is not awaited).
            + bytes([STEPS, 3]))


# Key loading of a Radiocrafts: ten exchanges answered with a prompt, then two steps for
# the not awaited 0x58.
def radiocrafts_key_loading():
    return exchanges(PROMPT, 10) + bytes([STEPS, 2])


def wireless_seeds():
    s = {}
    telit = gateway(TELIT) + telit_setup(MODE_5)
    s["telit_decrypt"] = (bytes([MODE_5, 0x01]) + telit + new_meter() + key()
                          + exchanges(OK, TELIT_KEY_EXCHANGES) + new_meter())
    s["telit_mode15_decrypt"] = (bytes([MODE_15, 0x03]) + gateway(TELIT) + telit_setup(MODE_15) + new_meter()
                                 + key() + exchanges(OK, TELIT_KEY_EXCHANGES) + known_meter())
    s["telit_wrong_key"] = (bytes([MODE_5 | 0x80, 0x01]) + telit + new_meter() + key(0, bytes(16))
                            + exchanges(OK, TELIT_KEY_EXCHANGES) + new_meter())
    s["telit_key_loading_error"] = (bytes([MODE_5, 0x01]) + telit + new_meter() + key()
                                    + exchanges(OK, 12) + exchanges(ERROR, 1))
    s["telit_key_loading_timeout"] = (bytes([MODE_5, 0x01]) + telit + new_meter() + key()
                                      + exchanges(OK, 20) + bytes([STEP, EXPIRE, STEP]))
    s["telit_receive_stop"] = (bytes([MODE_5, 0x01]) + telit + new_meter() + bytes([END, 1])
                               + exchanges(CONFIG_OFF, 2))
    s["telit_step_failed"] = (bytes([MODE_5, 0x01]) + telit + new_meter() + key() + exchanges(OK, 3)
                              + bytes([END, 2]))

    rc = gateway(RADIOCRAFTS) + radiocrafts_setup()
    s["radiocrafts_decrypt"] = (bytes([MODE_5, 0x00]) + rc + new_meter() + key() + radiocrafts_key_loading()
                                + new_meter())
    s["radiocrafts_known_meter"] = (bytes([MODE_5, 0x00]) + rc + new_meter() + key() + radiocrafts_key_loading()
                                    + known_meter())
    s["radiocrafts_two_meters_keys"] = (bytes([0, 0x00]) + rc + new_meter()
                                        + bytes([NEW_METER, 20]) + AFTER_L[:3] + b"\x01\x02\x03\x04" + AFTER_L[7:20]
                                        + key(1, bytes(range(16))) + radiocrafts_key_loading()
                                        + key() + radiocrafts_key_loading() + known_meter())
    s["radiocrafts_key_loading_no_prompt"] = (bytes([MODE_5, 0x00]) + rc + new_meter() + key()
                                              + exchanges(PROMPT, 3) + exchanges(ERROR, 1))
    s["radiocrafts_step_failed"] = (bytes([MODE_5, 0x00]) + rc + new_meter() + key() + exchanges(PROMPT, 5)
                                    + bytes([END, 2]))
    s["radiocrafts_clearing_stop"] = (bytes([MODE_5, 0x00]) + gateway(RADIOCRAFTS) + exchanges(PROMPT, 1)
                                      + exchanges(TABLE_DUMP, 1) + exchanges(PROMPT, 40) + bytes([END, 1])
                                      + exchanges(CONFIG_OFF, 2))
    s["socket_refused"] = bytes([0x40 | MODE_5, 0x00, STEP, EXPIRE, STEP, STEPS, 7])
    s["unanswered"] = bytes([0x00, 0x00, STEP, EXPIRE, STEP])
    return s


def telegram_decoder_seeds():
    # Byte 0: bit 0 Radiocrafts, bit 1 a key follows; then the datagram as the module
    # hands it on.
    telit = bytes([len(AFTER_L) - 2]) + AFTER_L
    radiocrafts = bytes([len(AFTER_L)]) + AFTER_L
    return {
        "mode5_telit_key": bytes([0x02]) + KEY_BYTES + telit,
        "mode5_radiocrafts_key": bytes([0x03]) + KEY_BYTES + radiocrafts,
        "mode5_telit_wrong_key": bytes([0x02]) + bytes(16) + telit,
        "mode5_radiocrafts_no_key": bytes([0x01]) + radiocrafts,
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "seeds")
    for target, seeds in (("fuzz_wireless_scan", wireless_seeds()), ("fuzz_telegram_decoder", telegram_decoder_seeds())):
        d = os.path.join(out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, "seed_" + name), "wb") as f:
                f.write(data)
            print(f"{target}/seed_{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
