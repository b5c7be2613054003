"""The same change as a normal run of mervantic, as a short Python script.

The comparison point of bench/whole_run.sh: read the 408-byte record of
system.dat, print the old total, read the answer up to its CR, store it at
offset 3, write the record back, flush it to the device, read it back and
print the confirmed total. Plain decimal answers only.
"""
import os
import struct
import sys

RECORD_SIZE = 408
TOTAL_OFFSET = 3


def number_line(value):
    return b"%c%d \r\n" % (b"-"[0] if value < 0 else b" "[0], abs(value))


def main():
    out = sys.stdout.buffer
    out.write(b"\r\nMervantic v1.00\r\n")
    with open("system.dat", "r+b", buffering=0) as data:
        record = bytearray(data.read(RECORD_SIZE))
        if len(record) < RECORD_SIZE:
            out.write(b"\a\r\nSYSTEM.DAT not found or incorrect size. . .\r\n")
            return 0
        (total,) = struct.unpack_from("<i", record, TOTAL_OFFSET)
        out.write(b"\r\nOld system total:" + number_line(total) + b"New system total: ")
        answer = sys.stdin.buffer.read().split(b"\r", 1)[0]
        out.write(answer)
        struct.pack_into("<i", record, TOTAL_OFFSET, int(answer or b"0"))
        data.seek(0)
        data.write(record)
        os.fdatasync(data.fileno())
        data.seek(0)
        (total,) = struct.unpack_from("<i", data.read(RECORD_SIZE), TOTAL_OFFSET)
        out.write(b"\r\nNew total confirmed at:" + number_line(total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
