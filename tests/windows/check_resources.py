#!/usr/bin/env python3
"""Reads FootswitchSetup.exe's resources back from the file and checks them: the two icon
groups, the version block and the manifest, and nothing else (in particular not the version
block and icon that JUCE generates of its own).

Usage: check_resources.py <FootswitchSetup.exe> <brenvo_logo.png>
An empty program path skips the check (exit status 77).
"""

import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = "3", "14", "16", "24"

EXPECTED_STRINGS = {
    "CompanyName": "Brenvo",
    "FileDescription": "Brenvo Footswitch Setup",
    "FileVersion": "1.0.0",
    "ProductName": "Brenvo Footswitch Setup",
    "ProductVersion": "1.0.0",
}

ICON_SIZES = [16, 32, 48, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(*command):
    try:
        return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    except FileNotFoundError:
        sys.exit(f"FAIL: {command[0]} not found (scripts/build-windows.sh installs it)")
    except subprocess.CalledProcessError as error:
        sys.exit(f"FAIL: {' '.join(command)} exited with {error.returncode}")


def list_resources(exe):
    """(type, name) of every resource, as wrestool lists them."""
    listing = run("wrestool", "-l", exe).decode()
    return [(kind, name.strip("'"))
            for kind, name in re.findall(r"--type=(\S+) --name=(\S+) --language=", listing)]


def extract(exe, kind, name, raw=True):
    """One resource's bytes; an icon group comes as a whole .ico file unless raw."""
    options = ["--raw"] if raw else []
    return run("wrestool", "-x", *options, f"--type={kind}", f"--name={name}", exe)


def numbers(text):
    return [int(number) for number in re.findall(r"\d+", text)]


def align4(offset):
    return (offset + 3) & ~3


def read_version_node(data, offset):
    """One node of a version resource: (key, value bytes, is text, children, length)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:value_start + value_size]
    children = []
    child = align4(value_start + value_size)
    while child < offset + length:
        node = read_version_node(data, child)
        children.append(node)
        child = align4(child + node[4])
    return key, value, value_type == 1, children, length


def text_value(value):
    """A string entry's text without its one terminating NUL; any other NUL stays visible."""
    text = value.decode("utf-16-le")
    return text[:-1] if text.endswith("\0") else text


def check_version(exe):
    key, fixed, _, children, _ = read_version_node(extract(exe, RT_VERSION, "1"), 0)
    check(key == "VS_VERSION_INFO", f"version block is keyed {key!r}")
    if not check(len(fixed) == 52, f"fixed version part is {len(fixed)} bytes, expected 52"):
        return
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, os, file_type,
     _, _, _) = struct.unpack("<13I", fixed)

    def version(ms, ls):
        return f"{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}"

    check(signature == 0xFEEF04BD, "fixed version part has no VS_FIXEDFILEINFO signature")
    check(version(file_ms, file_ls) == "1.0.0.0",
          f"file version is {version(file_ms, file_ls)}, expected 1.0.0.0")
    check(version(product_ms, product_ls) == "0.0.0.0",
          f"product version is {version(product_ms, product_ls)}, expected 0.0.0.0")
    check(flags == 0, f"file flags are {flags:#x}, expected none")
    check(os == 0, f"file OS is {os:#x}, expected 0")
    check(file_type == 0, f"file type is {file_type:#x}, expected 0")

    blocks = {node[0]: node for node in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"] and len(children) == 2,
          f"version blocks are {[node[0] for node in children]}")

    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][3]
        check([table[0] for table in tables] == ["040904E4"],
              f"string tables are {[table[0] for table in tables]}, expected only 040904E4")
        for table in tables[:1]:
            entries = [(entry[0], text_value(entry[1])) for entry in table[3]]
            check(all(entry[2] for entry in table[3]), "a version string is not stored as text")
            check(sorted(entries) == sorted(EXPECTED_STRINGS.items()),
                  f"version strings are {entries}, expected {sorted(EXPECTED_STRINGS.items())}")

    if "VarFileInfo" in blocks:
        variables = {node[0]: node[1] for node in blocks["VarFileInfo"][3]}
        translation = variables.get("Translation", b"")
        check(translation == struct.pack("<HH", 0x0409, 1252),
              f"translation is {translation.hex()}, expected language 0x0409 and code page 1252")


def check_manifest(exe):
    asm_v1 = "{urn:schemas-microsoft-com:asm.v1}"
    asm_v3 = "{urn:schemas-microsoft-com:asm.v3}"
    root = ElementTree.fromstring(extract(exe, RT_MANIFEST, "1"))
    check(root.tag == asm_v1 + "assembly", f"manifest root is {root.tag}")
    check(root.get("manifestVersion") == "1.0", "manifest version is not 1.0")

    level = root.findall(f"{asm_v3}trustInfo/{asm_v3}security/{asm_v3}requestedPrivileges/"
                         f"{asm_v3}requestedExecutionLevel")
    check(len(level) == 1 and level[0].attrib == {"level": "asInvoker", "uiAccess": "false"},
          f"requested execution level is {[element.attrib for element in level]}, "
          "expected asInvoker without uiAccess")

    identity = root.findall(f"{asm_v1}dependency/{asm_v1}dependentAssembly/{asm_v1}assemblyIdentity")
    expected_identity = {
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }
    check(len(identity) == 1 and identity[0].attrib == expected_identity,
          f"dependencies are {[element.attrib for element in identity]}, "
          "expected Common Controls 6.0.0.0 for any processor and language")

    # Nothing else: no DPI awareness, no compatibility section, no identity of the program's own.
    names = sorted(element.tag.split("}")[-1] for element in root.iter())
    check(names == sorted(["assembly", "trustInfo", "security", "requestedPrivileges",
                           "requestedExecutionLevel", "dependency", "dependentAssembly",
                           "assemblyIdentity"]),
          f"manifest elements are {names}")


def icon_images(ico):
    """(size, image data) for each image of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    check(kind == 1, "icon group is not an icon")
    images = []
    for index in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
        images.append((width or 256, ico[offset:offset + size]))
    return images


def check_icons(exe, logo):
    groups = [extract(exe, RT_GROUP_ICON, name, raw=False) for name in ("IDI_ICON1", "IDI_ICON2")]
    check(groups[0] == groups[1], "IDI_ICON1 and IDI_ICON2 differ")

    images = icon_images(groups[0])
    check(sorted(size for size, _ in images) == ICON_SIZES,
          f"icon sizes are {[size for size, _ in images]}, expected {ICON_SIZES}")
    for size, data in images:
        if size == 256:
            check(data.startswith(PNG_SIGNATURE), "the 256 x 256 image is not a PNG")
            width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
            check((width, height, depth, colour) == (256, 256, 8, 6),
                  f"the 256 x 256 PNG is {width} x {height}, depth {depth}, colour type {colour}; "
                  "expected 8-bit RGBA")
        else:
            header, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 0)
            check((header, width, height, bits, compression) == (40, size, 2 * size, 32, 0),
                  f"the {size} x {size} image is not a 32-bit bitmap "
                  f"(header {header}, {width} x {height // 2}, {bits} bits, compression {compression})")

    # The logo, scaled to fit and centred in a transparent square: each image's visible part is
    # where the logo's visible part lands after that scaling, give or take the filter's blur.
    # ImageMagick's %@ is the box around the non-transparent pixels: WIDTHxHEIGHT+X+Y.
    logo_width, logo_height, *logo_box = numbers(run("identify", "-format", "%w %h %@", logo).decode())
    with tempfile.NamedTemporaryFile(suffix=".ico") as ico:
        ico.write(groups[0])
        ico.flush()
        boxes = run("identify", "-format", "%w %@\n", ico.name).decode().splitlines()
    for line in boxes:
        size, width, height, x, y = numbers(line)
        scale = size / max(logo_width, logo_height)
        top = (size - logo_height * scale) / 2
        expected = (logo_box[0] * scale, logo_box[1] * scale,
                    logo_box[2] * scale, logo_box[3] * scale + top)
        check(all(abs(actual - wanted) <= 2 for actual, wanted in zip((width, height, x, y), expected)),
              f"the {size} x {size} icon shows {width} x {height} at ({x}, {y}); the logo fitted and "
              f"centred would be {expected[0]:.0f} x {expected[1]:.0f} at "
              f"({expected[2]:.0f}, {expected[3]:.0f})")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_resources.py <FootswitchSetup.exe> <brenvo_logo.png>")
    exe, logo = sys.argv[1], sys.argv[2]
    if not exe:
        print("SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to check")
        sys.exit(77)

    resources = list_resources(exe)
    by_type = {}
    for kind, name in resources:
        by_type.setdefault(kind, []).append(name)
    print("resources:", ", ".join(f"{kind}/{name}" for kind, name in resources))
    check(sorted(by_type) == sorted([RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST]),
          f"resource types are {sorted(by_type)}, expected icons, icon groups, version, manifest")
    check(sorted(by_type.get(RT_GROUP_ICON, [])) == ["IDI_ICON1", "IDI_ICON2"],
          f"icon groups are {by_type.get(RT_GROUP_ICON)}, expected IDI_ICON1 and IDI_ICON2")
    check(len(by_type.get(RT_ICON, [])) == 2 * len(ICON_SIZES),
          f"{len(by_type.get(RT_ICON, []))} icon images, expected {2 * len(ICON_SIZES)}")
    check(by_type.get(RT_VERSION) == ["1"], f"version blocks are {by_type.get(RT_VERSION)}")
    check(by_type.get(RT_MANIFEST) == ["1"], f"manifests are {by_type.get(RT_MANIFEST)}")

    if RT_VERSION in by_type:
        check_version(exe)
    if RT_MANIFEST in by_type:
        check_manifest(exe)
    if RT_GROUP_ICON in by_type:
        check_icons(exe, logo)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("PASS: icons, version block and manifest as intended, and nothing else")


if __name__ == "__main__":
    main()
