#!/usr/bin/env python3
"""Compares the samples of two 32-bit float WAV files bit for bit and prints a JSON summary."""
import json
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")
    offset, fmt, frames = 12, None, None
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = data[offset + 8:offset + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            frames = body
        offset += 8 + size + (size & 1)
    if fmt is None or frames is None or fmt[0] != 3 or fmt[3] != 32:
        raise ValueError(f"{path} is not a 32-bit float WAV file")
    return fmt[1], fmt[2], frames


def main():
    relayed, fed = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2])
    frame_bytes = 4 * relayed[0]
    summary = {
        "relayedFrames": len(relayed[2]) // frame_bytes,
        "fedFrames": len(fed[2]) // (4 * fed[0]),
        "sampleRate": relayed[1],
        "bitExact": relayed[0] == fed[0] and relayed[2] == fed[2],
    }
    print(json.dumps(summary))
    return 0 if summary["bitExact"] else 1


if __name__ == "__main__":
    sys.exit(main())
