#!/usr/bin/env python3
"""Checks that FootswitchSetup.exe holds nothing of when or where it was built, so that a build of
the same commit anywhere gives the same bytes, without making a second build to compare with:

- the PE header's time stamp is the commit's time (SOURCE_DATE_EPOCH), and its checksum is the
  one of the file's content, so that it is the same whenever the rest is;
- the date and time that JUCE compiles in (__DATE__ and __TIME__) are the commit's, in UTC;
- neither the source folder's path nor the build folder's is in it, as bytes or as UTF-16;
- app/Main.cpp, compiled again with the build folder's own command and debug information added,
  has neither path either: the program has no code today that would write one in, and this finds
  the flags that keep paths out missing before such code does.

Usage: check_reproducible.py <FootswitchSetup.exe> <source folder>
An empty program path skips the check (exit status 77).
"""

import json
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import time

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
COMPILE_DATE = re.compile(rb"(?:%s) [ 1-3][0-9] [0-9]{4}\0" % b"|".join(m.encode() for m in MONTHS))
COMPILE_TIME = re.compile(rb"[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\0")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def source_date_epoch(source):
    """The commit's time, found as scripts/build-windows.sh finds it."""
    script = os.path.join(source, "scripts", "source-date-epoch.sh")
    return int(subprocess.run([script], check=True, stdout=subprocess.PIPE).stdout)


def pe_checksum(data, checksum_offset):
    """The PE checksum: the file's 16-bit words summed with their carries folded back in (the
    checksum field counting as zero), plus the file's length."""
    data = data[:checksum_offset] + bytes(4) + data[checksum_offset + 4:]
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def check_header(data, epoch):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if not check(data[header:header + 4] == b"PE\0\0", "no PE header"):
        return
    stamp = struct.unpack_from("<I", data, header + 8)[0]
    check(stamp == epoch, f"the PE time stamp is {stamp} ({time.ctime(stamp)} here), "
                          f"not the commit's time {epoch}")
    checksum_offset = header + 24 + 64
    checksum = struct.unpack_from("<I", data, checksum_offset)[0]
    expected = pe_checksum(data, checksum_offset)
    check(checksum == expected,
          f"the PE checksum is {checksum:#010x}, the file's content gives {expected:#010x}")


def check_compile_time(data, epoch):
    utc = time.gmtime(epoch)
    expected = (f"{MONTHS[utc.tm_mon - 1]} {utc.tm_mday:2d} {utc.tm_year}",
                f"{utc.tm_hour:02d}:{utc.tm_min:02d}:{utc.tm_sec:02d}")
    for pattern, value, name in ((COMPILE_DATE, expected[0], "__DATE__"),
                                 (COMPILE_TIME, expected[1], "__TIME__")):
        found = {match.group()[:-1].decode() for match in pattern.finditer(data)}
        check(found, f"no {name} text found to compare with the commit's {value!r}")
        for text in sorted(found - {value}):
            check(False, f"{name} is {text!r}, not the commit's {value!r} (UTC)")


def check_no_paths(data, what, paths):
    for path in sorted(paths):
        for encoding in ("utf-8", "utf-16-le"):
            check(path.encode(encoding) not in data,
                  f"{what} holds the path {path} ({encoding})")


def compile_entry_point(build, source):
    """app/Main.cpp compiled once more, into a folder of its own, with the very command that the
    build folder compiles it with and debug information added, which records the paths of the
    source, the compiler's working folder and every header read (the generated ones in the build
    folder and those of the libraries built under it among them)."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "compdb"],
                             check=True, stdout=subprocess.PIPE).stdout
    main_source = os.path.join(source, "app", "Main.cpp")
    entry = next((entry for entry in json.loads(listing)
                  if os.path.realpath(entry["file"]) == main_source), None)
    if entry is None:
        sys.exit(f"FAIL: {build} has no command that compiles {main_source}")
    command, arguments = [], iter(shlex.split(entry["command"]))
    for argument in arguments:
        if argument in ("-o", "-MT", "-MF"):
            next(arguments)
        elif argument != "-MD":
            command.append(argument)
    with tempfile.TemporaryDirectory(prefix="reproducibility-check-", dir=build) as folder:
        output = os.path.join(folder, "Main.cpp.obj")
        subprocess.run(command + ["-g", "-o", output], check=True, cwd=entry["directory"])
        with open(output, "rb") as file:
            return file.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    exe, source = sys.argv[1], sys.argv[2]
    if not exe:
        print("SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to check")
        return 77
    if not os.path.isfile(exe):
        print(f"FAIL: {exe} not found (scripts/build-windows.sh builds it)")
        return 1
    build = os.path.dirname(os.path.abspath(exe))
    paths = {os.path.abspath(source), os.path.realpath(source), build, os.path.realpath(build)}
    epoch = source_date_epoch(source)
    with open(exe, "rb") as file:
        data = file.read()

    check_header(data, epoch)
    check_compile_time(data, epoch)
    check_no_paths(data, os.path.basename(exe), paths)

    entry_point = compile_entry_point(build, os.path.realpath(source))
    if check(b"Main.cpp" in entry_point, "app/Main.cpp's object holds no name of its source"):
        check_no_paths(entry_point, "app/Main.cpp compiled with debug information", paths)

    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        print("(a program built before the last commit fails too: scripts/build-windows.sh "
              "builds it again)")
        return 1
    print(f"PASS: PE time stamp and compiled-in date are the commit's ({epoch}), "
          "the checksum follows the content, no path of the source or build folder inside")
    return 0


if __name__ == "__main__":
    sys.exit(main())
