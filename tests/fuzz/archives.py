"""Writes small payload archives, one valid and many hostile, for the archive fuzzer's seeds and for the
hostile-archive test of the real installer.

Usage: archives.py FOLDER [SIZE]

Each archive is written as FOLDER/<case>.zip; with SIZE, every archive is made exactly SIZE bytes long
by zeros before its central directory (or, where the case cuts the archive short, after it), so it can
take the place of the payload inside a copy of the installer. The valid archive is named "valid.zip";
every other one must be refused.
"""

import hashlib
import json
import os
import struct
import sys
import zlib

LINK_MODE = 0o120777
FILE_MODE = 0o100644


class Entry:
    def __init__(self, name, data, **lies):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data if isinstance(data, bytes) else data.encode()
        self.mode = lies.pop("mode", FILE_MODE)
        self.local_lies = lies.pop("local_lies", False)  # whether the local record tells the same lies
        self.lies = lies  # fields of the central directory record that do not tell the truth
        self.compressed = zlib.compress(self.data, 9)[2:-4]


def product_entries():
    """The payload's layout with small contents, the manifest last."""
    files = {}

    for bundle in ("AU/Solar Canyon.component", "VST3/Solar Canyon.vst3"):
        contents = bundle + "/Contents/"
        files[contents + "Info.plist"] = "<plist><dict><key>CFBundleName</key></dict></plist>\n"
        files[contents + "MacOS/Solar Canyon"] = b"\xcf\xfa\xed\xfe" + bytes(range(256)) * 8
        files[contents + "PkgInfo"] = "BNDL????"
        files[contents + "Resources/CHANGELOG_PL_EN.txt"] = "1.0.15: first release\n"
        files[contents + "_CodeSignature/CodeResources"] = "<plist>signature</plist>\n"

    for language in ("EN", "FR", "PL"):
        for name in ("Installation.pdf", "License.txt", "Manual.pdf", "Quick_Start.pdf"):
            files["Documents/Instructions/%s/%s" % (language, name)] = "%%PDF-1.4 %s %s\n" % (language, name)

    files["Documents/THIRD_PARTY_NOTICES.txt"] = "Third-party notices\n" * 20
    return [Entry(name, data) for name, data in sorted(files.items())]


def manifest(entries, extra_files=()):
    files = [{"path": e.name.decode(errors="replace"), "sha256": hashlib.sha256(e.data).hexdigest()} for e in entries]
    files += list(extra_files)
    text = json.dumps({"platform": "macos", "version": "1.0.15",
                       "product_source": "0" * 40, "files": files}, separators=(",", ":"))
    return Entry("manifest.json", text)


def archive(entries, size=None, entry_count=None, directory_offset=None, cut_directory_after=None):
    """The archive bytes: local records, padding, central directory, end record. cut_directory_after keeps
    that many central records and drops the rest together with the end record."""
    local = bytearray()
    offsets = []

    for e in entries:
        offsets.append(len(local))
        sizes = {"compressed": len(e.compressed), "size": len(e.data)}
        if e.local_lies:
            sizes.update((k, v) for k, v in e.lies.items() if k in sizes)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5C21, zlib.crc32(e.data),
                             sizes["compressed"], sizes["size"], len(e.name), 0) + e.name + e.compressed

    central = bytearray()
    for e, offset in zip(entries, offsets):
        fields = {"compressed": len(e.compressed), "size": len(e.data), "offset": offset}
        fields.update(e.lies)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 8, 0, 0x5C21, zlib.crc32(e.data),
                               fields["compressed"], fields["size"], len(e.name), 0, 0, 0, 0,
                               e.mode << 16, fields["offset"]) + e.name

    def with_padding(head, tail):
        if size is None:
            return bytes(head + tail)
        if len(head) + len(tail) > size:
            raise SystemExit("the cases do not fit in %d bytes" % size)
        return bytes(head + bytes(size - len(head) - len(tail)) + tail)

    if cut_directory_after is not None:
        kept = sum(46 + len(e.name) for e in entries[:cut_directory_after])
        result = bytes(local) + bytes(central[:kept + 20])
        return result + bytes(size - len(result)) if size else result

    padding = 0 if size is None else size - len(local) - len(central) - 22
    start = len(local) + padding
    count = len(entries) if entry_count is None else entry_count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central),
                      start if directory_offset is None else directory_offset(start, offsets), 0)
    return with_padding(local, central + end)


def cases():
    """Every hostile case, as (name, entries and archive options); each must be refused."""
    product = product_entries()

    def with_file(entry, listed=True):
        files = product + [entry]
        return files + [manifest(files if listed else product)]

    def replaced(name, **lies):
        files = [Entry(e.name, e.data, **lies) if e.name == name.encode() else e for e in product]
        return files + [manifest(product)]

    notices = b"Documents/THIRD_PARTY_NOTICES.txt"
    bomb = Entry(notices, bytes(4_000_000))
    valid = product + [manifest(product)]

    yield "valid", valid, {}
    yield "zip-slip-parent", with_file(Entry("../escaped.txt", "escaped")), {}
    yield "zip-slip-inside-item", with_file(Entry("VST3/Solar Canyon.vst3/../../../escaped.txt", "escaped")), {}
    yield "zip-slip-backslash", with_file(Entry("VST3\\..\\..\\escaped.txt", "escaped")), {}
    yield "absolute-path", with_file(Entry("/tmp/korvel-hostile-escaped.txt", "escaped")), {}
    yield "drive-path", with_file(Entry("C:/korvel-hostile-escaped.txt", "escaped")), {}
    yield "directory-entry", with_file(Entry("VST3/Solar Canyon.vst3/Contents/Extra/", "")), {}
    yield "name-breaks-off-inside-a-character", with_file(Entry(b"Documents/Instructions/EN/Notes\xf0", "notes")), {}
    yield "name-with-a-lead-byte-before-a-slash", with_file(Entry(b"VST3/Solar Canyon.vst3/Contents/\xf5x/y", "y")), {}
    yield "name-with-nul", with_file(Entry(b"Documents/THIRD_PARTY_NOTICES.txt\0/../../escaped", "escaped")), {}
    yield "symbolic-link", with_file(Entry("VST3/Solar Canyon.vst3/Contents/Resources/Samples",
                                           "../../../../../../../tmp", mode=LINK_MODE)), {}
    link = Entry("AU/Solar Canyon.component/Contents/Resources/Escape", "/tmp", mode=LINK_MODE)
    through = Entry("AU/Solar Canyon.component/Contents/Resources/Escape/korvel-hostile-escaped.txt", "escaped")
    files = product + [link, through]
    yield "file-through-symbolic-link", files + [manifest(files)], {}
    yield "repeated-name", with_file(Entry(notices, "a second copy")), {}
    yield "unlisted-file", with_file(Entry("VST3/Solar Canyon.vst3/Contents/Resources/Extra.txt", "extra"), False), {}
    yield "declared-size-over-limit", replaced(notices.decode(), size=200_000_001), {}
    yield "declared-size-too-small", replaced(notices.decode(), size=10), {}
    yield "declared-size-too-large", replaced(notices.decode(), size=100_000), {}
    yield "compressed-size-past-end", replaced(notices.decode(), compressed=0xFFFFFFF0), {}
    # The notices inflating to 4 MB of zeros: with the digest of the real notices, and with their own digest
    # but sizes that say the real notices' length.
    true_size = next(len(e.data) for e in product if e.name == notices)
    bombed = [bomb if e.name == notices else e for e in product]
    yield "content-differs-from-digest", bombed + [manifest(product)], {}
    yield "inflates-past-declared-size", [Entry(notices, bomb.data, size=true_size) if e.name == notices else e
                                          for e in product] + [manifest(bombed)], {}
    yield "sizes-lie-in-both-records", [Entry(notices, bomb.data, size=true_size, local_lies=True)
                                        if e.name == notices else e for e in product] + [manifest(bombed)], {}
    yield "entries-sharing-data", [Entry(e.name, e.data, offset=0) if e.name.endswith(b"PkgInfo") else e
                                   for e in product] + [manifest(product)], {}
    yield "directory-inside-file-data", valid, {"directory_offset": lambda start, offsets: offsets[1] + 10}
    yield "directory-offset-past-end", valid, {"directory_offset": lambda start, offsets: 0x7FFFFFF0}
    yield "entry-count-short", valid, {"entry_count": 12}
    yield "entry-count-too-high", valid[:12] + [manifest(product)], {"entry_count": 40}
    yield "directory-cut-short", valid, {"cut_directory_after": 12}
    yield "one-entry", [manifest([])], {}
    yield "no-archive", [], {"entry_count": 0}


def main():
    folder = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else None
    os.makedirs(folder, exist_ok=True)

    for name, entries, options in cases():
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(archive(entries, size, **options))


if __name__ == "__main__":
    main()
