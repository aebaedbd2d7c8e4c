#!/usr/bin/env python3
"""Builds the small special archives of the command-line tests.

Usage: make_archives.py OUTDIR

  commented.zip  an archive comment and an item comment
  damaged.zip    good.txt, then bad.txt whose stored data has one byte changed
  traversal.zip  names that try to leave the destination folder
  control.zip    a name with an escape sequence in it
  attrs.zip      a read-only file and an ordinary one
  unix.zip       Unix modes (set-user-id too), a symbolic link, an extended
                 timestamp far from the DOS time, and an item of DOS
  hidden_dir.zip a folder item marked hidden, and a file in it
"""
import os
import struct
import sys
import zipfile

WHEN = (2024, 5, 17, 13, 45, 32)


def info(name, method=zipfile.ZIP_STORED):
    i = zipfile.ZipInfo(name, date_time=WHEN)
    i.compress_type = method
    i.external_attr = 0x20
    return i


def build(out):
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(os.path.join(out, "commented.zip"), "w") as z:
        z.comment = b"Archive comment, caf\xc3\xa9"
        i = info("note.txt")
        i.comment = b"item comment"
        z.writestr(i, b"note\n")

    path = os.path.join(out, "damaged.zip")
    bad = b"0123456789abcdef" * 64
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(info("good.txt"), b"good\n")
        z.writestr(info("bad.txt"), bad)
        z.writestr(info("after.txt"), b"after\n")
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = data.index(bad) + 100
        data[at] ^= 0xFF
        f.seek(0)
        f.write(data)

    with zipfile.ZipFile(os.path.join(out, "traversal.zip"), "w") as z:
        for name in ["../evil.txt", "/abs.txt", "inner/../../up.txt", "safe/ok.txt"]:
            i = info("placeholder")
            i.filename = name  # as stored, without zipfile's clean-up
            z.writestr(i, b"x\n")

    with zipfile.ZipFile(os.path.join(out, "control.zip"), "w") as z:
        z.writestr(info("a\x1b[31mred.txt"), b"red\n")

    with zipfile.ZipFile(os.path.join(out, "attrs.zip"), "w") as z:
        ro = info("ro.txt")
        ro.external_attr = 0x21
        z.writestr(ro, b"read-only\n")
        z.writestr(info("rw.txt"), b"ordinary\n")

    def unix(name, mode, mtime=None):
        i = info(name)
        i.create_system = 3
        i.external_attr = (mode << 16) | (0x10 if name.endswith("/") else 0x20)
        if mtime is not None:
            i.extra = struct.pack("<HHBI", 0x5455, 5, 1, mtime)
        return i

    with zipfile.ZipFile(os.path.join(out, "unix.zip"), "w") as z:
        z.writestr(unix("run.sh", 0o100754, 1700000001), b"#!/bin/sh\n")
        z.writestr(unix("private/", 0o40700), b"")
        link = unix("latest", 0o120777)
        link.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(link, b"run.sh")
        z.writestr(unix("tool", 0o104755), b"x")
        ro = info("plain.txt")
        ro.create_system = 0
        ro.external_attr = 0x21
        z.writestr(ro, b"plain\n")

    with zipfile.ZipFile(os.path.join(out, "hidden_dir.zip"), "w") as z:
        d = info("dir/")
        d.create_system = 0
        d.external_attr = 0x12
        z.writestr(d, b"")
        z.writestr(info("dir/a.txt"), b"a\n")


if __name__ == "__main__":
    build(sys.argv[1])
