#!/usr/bin/env python3
"""Reads the built Windows executable and checks what the file manager and the system see of
it: the GUI subsystem, the imports, the version block, the icon group and the manifest.

usage: check_resources.py EXE ICO VERSION COMPANY"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe, kind):
    """{(id, language): bytes} of one resource type."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != kind:
            continue
        for name_entry in type_entry.directory.entries:
            for language_entry in name_entry.directory.entries:
                data = language_entry.data.struct
                found[(name_entry.id, language_entry.id)] = pe.get_data(
                    data.OffsetToData, data.Size)
    return found


def ico_images(path):
    data = open(path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return images


def main():
    exe, ico, version, company = sys.argv[1:5]
    major, minor, patch = (int(part) for part in version.split("."))
    pe = pefile.PE(exe)

    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "the subsystem is not the GUI one")

    # The engine's loader is loaded when the program runs: imported, its absence would stop
    # the system from starting the executable before the launcher could say what is missing.
    imported = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    delayed = [entry.dll.decode().lower()
               for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    check(imported, "no imports read")
    check("webview2loader.dll" not in imported + delayed,
          "WebView2Loader.dll is imported: %s" % (imported + delayed))

    # The version block: fixed part, one language-neutral UTF-16 string table, translation.
    fixed = pe.VS_FIXEDFILEINFO[0]
    expected_ms, expected_ls = (major << 16) | minor, patch << 16
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (expected_ms, expected_ls),
          "file version %x.%x" % (fixed.FileVersionMS, fixed.FileVersionLS))
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (expected_ms, expected_ls),
          "product version %x.%x" % (fixed.ProductVersionMS, fixed.ProductVersionLS))
    check(fixed.FileFlags == 0, "file flags %x" % fixed.FileFlags)
    check(fixed.FileOS == 0x40004, "operating system %x (not VOS_NT_WINDOWS32)" % fixed.FileOS)
    check(fixed.FileType == 1, "file type %x (not an application)" % fixed.FileType)
    tables = []
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables.extend(info.StringTable)
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry)
    check(len(tables) == 1 and tables[0].LangID == b"000004b0",
          "string tables %s" % [t.LangID for t in tables])
    if tables:
        strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        check(strings == {"CompanyName": company, "FileDescription": "Murven",
                          "FileVersion": version, "ProductName": "Murven",
                          "ProductVersion": version}, "strings %s" % strings)
    check(translations == [{b"Translation": "0x0000 0x04b0"}], "translation %s" % translations)

    # The icon group 32512 in US English: the seven PNG images of the .ico file, in order.
    groups = resources(pe, RT_GROUP_ICON)
    check(list(groups) == [(32512, ENGLISH_US)], "icon groups %s" % list(groups))
    icons = resources(pe, RT_ICON)
    wanted = ico_images(ico)
    check(len(wanted) == 7, "the .ico file holds %d images" % len(wanted))
    if (32512, ENGLISH_US) in groups:
        group = groups[(32512, ENGLISH_US)]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        check(kind == 1 and count == len(wanted), "group of %d images" % count)
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(width or 256)
            check((width or 256) == (height or 256), "image %d is not square" % i)
            check(bits == 32, "image %d has %d bits a pixel" % (i, bits))
            image = icons.get((icon_id, ENGLISH_US))
            check(image is not None, "image %d (icon %d) is missing" % (i, icon_id))
            if image is not None and i < len(wanted):
                check(image[:8] == b"\x89PNG\r\n\x1a\n", "image %d is not a PNG image" % i)
                # Colour type 6: RGBA.
                check(image[25] == 6, "image %d has no alpha channel" % i)
                check(image == wanted[i][3], "image %d differs from the .ico file's" % i)
                check(size == len(image), "image %d's size in the group" % i)
        check(sizes == [16, 24, 32, 48, 64, 128, 256], "sizes %s" % sizes)

    # The manifest: resource 1 in US English, the common controls 6.0.0.0 and nothing else.
    manifests = resources(pe, RT_MANIFEST)
    check(list(manifests) == [(1, ENGLISH_US)], "manifests %s" % list(manifests))
    if (1, ENGLISH_US) in manifests:
        root = ElementTree.fromstring(manifests[(1, ENGLISH_US)])
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        children = [child.tag for child in root]
        check(children == [ns + "dependency"], "manifest elements %s" % children)
        identities = root.findall(".//%sdependentAssembly/%sassemblyIdentity" % (ns, ns))
        check(len(identities) == 1 and identities[0].attrib == {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df",
            "language": "*"}, "dependency %s" % [i.attrib for i in identities])

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
