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
LOCAL_SIGNATURE, CENTRAL_SIGNATURE, END_SIGNATURE, DESCRIPTOR_SIGNATURE = 0x04034B50, 0x02014B50, 0x06054B50, 0x08074B50
DATA_DESCRIPTOR_BIT = 1 << 3
STORED, DEFLATED = 0, 8


class Entry:
    """One archive entry. Keyword arguments make its records lie: compressed, size, offset, flags, method,
    signature and comment_length replace fields of its central directory file header; local_lies makes the
    local file header tell the same size lies; local_signature replaces that header's signature; stored
    keeps the data uncompressed; descriptor sets bit 3 of the flag and says what follows the data:
    "signed" (a data descriptor with its signature), "unsigned" (one without), "signed-cut" (its signature
    and only 8 more bytes) or "missing" (nothing)."""

    def __init__(self, name, data, **lies):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data if isinstance(data, bytes) else data.encode()
        self.mode = lies.pop("mode", FILE_MODE)
        self.local_lies = lies.pop("local_lies", False)
        self.local_signature = lies.pop("local_signature", LOCAL_SIGNATURE)
        self.stored = lies.pop("stored", False)
        self.descriptor = lies.pop("descriptor", None)
        self.lies = lies
        self.compressed = self.data if self.stored else zlib.compress(self.data, 9)[2:-4]

    def but(self, **changes):
        """The same entry in the same form, with the lies it tells and more."""
        options = {"mode": self.mode, "local_lies": self.local_lies, "local_signature": self.local_signature,
                   "stored": self.stored, "descriptor": self.descriptor}
        options.update(self.lies)
        options.update(changes)
        return Entry(self.name, self.data, **options)

    def flags(self):
        return DATA_DESCRIPTOR_BIT if self.descriptor else 0

    def method(self):
        return STORED if self.stored else DEFLATED

    def data_descriptor(self):
        fields = struct.pack("<III", zlib.crc32(self.data), len(self.compressed), len(self.data))
        return {None: b"", "missing": b"", "unsigned": fields, "signed": struct.pack("<I", DESCRIPTOR_SIGNATURE) + fields,
                "signed-cut": struct.pack("<I", DESCRIPTOR_SIGNATURE) + fields[:8]}[self.descriptor]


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

    # Writers store what does not shrink, and some put the sizes in a data descriptor after the data.
    forms = {"AU/Solar Canyon.component/Contents/PkgInfo": {"stored": True},
             "Documents/Instructions/EN/License.txt": {"descriptor": "signed"},
             "Documents/Instructions/FR/License.txt": {"descriptor": "unsigned"}}
    return [Entry(name, data, **forms.get(name, {})) for name, data in sorted(files.items())]


def manifest(entries, extra_files=()):
    files = [{"path": e.name.decode(errors="replace"), "sha256": hashlib.sha256(e.data).hexdigest()} for e in entries]
    files += list(extra_files)
    text = json.dumps({"platform": "macos", "version": "1.0.15",
                       "product_source": "0" * 40, "files": files}, separators=(",", ":"))
    return Entry("manifest.json", text)


def local_records(entries):
    """The local file headers with their data, and where each header starts."""
    local = bytearray()
    offsets = []

    for e in entries:
        offsets.append(len(local))
        sizes = {"compressed": len(e.compressed), "size": len(e.data)}
        if e.local_lies:
            sizes.update((k, v) for k, v in e.lies.items() if k in sizes)
        local += struct.pack("<IHHHHHIIIHH", e.local_signature, 20, e.flags(), e.method(), 0, 0x5C21,
                             zlib.crc32(e.data), sizes["compressed"], sizes["size"], len(e.name), 0)
        local += e.name + e.compressed + e.data_descriptor()

    return local, offsets


def central_directory(entries, offsets):
    central = bytearray()

    for e, offset in zip(entries, offsets):
        fields = {"signature": CENTRAL_SIGNATURE, "flags": e.flags(), "method": e.method(),
                  "compressed": len(e.compressed), "size": len(e.data), "comment_length": 0, "offset": offset}
        fields.update(e.lies)
        central += struct.pack("<IHHHHHHIIIHHHHHII", fields["signature"], 0x031E, 20, fields["flags"],
                               fields["method"], 0, 0x5C21, zlib.crc32(e.data), fields["compressed"],
                               fields["size"], len(e.name), 0, fields["comment_length"], 0, 0,
                               e.mode << 16, fields["offset"]) + e.name

    return central


def end_record(count, size, offset, comment=b"", **lies):
    """The end of central directory record of a central directory of `size` bytes at `offset`; lies replace
    its disk numbers (disk, directory_disk), its count of the entries on this disk (disk_entries) or the
    directory's size (directory_size)."""
    fields = {"disk": 0, "directory_disk": 0, "disk_entries": count, "directory_size": size}
    fields.update(lies)
    return struct.pack("<IHHHHIIH", END_SIGNATURE, fields["disk"], fields["directory_disk"], fields["disk_entries"],
                       count, fields["directory_size"], offset, len(comment)) + comment


def archive(entries, size=None, entry_count=None, directory_offset=None, cut_directory_after=None,
            end_lies=None, trailer=b"", decoy=None):
    """The archive bytes: local records, padding, central directory, end record, trailer. cut_directory_after
    keeps that many central records and drops the rest together with the end record. decoy, given the
    entries, returns others whose central directory the end record's comment holds, with an end record of
    their own that does not reach the end of the archive (the byte after it does)."""
    local, offsets = local_records(entries)
    central = central_directory(entries, offsets)

    if cut_directory_after is not None:
        kept = sum(46 + len(e.name) for e in entries[:cut_directory_after])
        result = bytes(local) + bytes(central[:kept + 20])
        return result + bytes(size - len(result)) if size else result

    count = len(entries) if entry_count is None else entry_count

    def tail(start):
        comment = b""
        if decoy is not None:
            decoy_central = central_directory(decoy(entries), offsets)
            decoy_start = start + len(central) + 22
            comment = decoy_central + end_record(count, len(decoy_central), decoy_start) + b"\0"
        offset = start if directory_offset is None else directory_offset(start, offsets)
        return bytes(central) + end_record(count, len(central), offset, comment, **(end_lies or {})) + trailer

    if size is None:
        return bytes(local) + tail(len(local))

    start = size - len(tail(0))
    if start < len(local):
        raise SystemExit("the cases do not fit in %d bytes" % size)
    return bytes(local) + bytes(start - len(local)) + tail(start)


def cases():
    """Every hostile case, as (name, entries and archive options); each must be refused."""
    product = product_entries()

    def with_file(entry, listed=True):
        files = product + [entry]
        return files + [manifest(files if listed else product)]

    def replaced(name, **lies):
        files = [e.but(**lies) if e.name == name.encode() else e for e in product]
        return files + [manifest(product)]

    def renamed(old, new):
        return lambda entries: [Entry(new, e.data) if e.name == old.encode() else e for e in entries]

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
    yield "entries-sharing-data", [e.but(offset=0) if e.name.endswith(b"PkgInfo") else e
                                   for e in product] + [manifest(product)], {}
    yield "directory-inside-file-data", valid, {"directory_offset": lambda start, offsets: offsets[1] + 10}
    yield "directory-offset-past-end", valid, {"directory_offset": lambda start, offsets: 0x7FFFFFF0}
    yield "entry-count-short", valid, {"entry_count": 12}
    yield "entry-count-too-high", valid[:12] + [manifest(product)], {"entry_count": 40}
    yield "directory-cut-short", valid, {"cut_directory_after": 12}
    yield "one-entry", [manifest([])], {}
    # The ZIP structure's other rules, each broken alone.
    executable = "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon"
    stored = "AU/Solar Canyon.component/Contents/PkgInfo"
    yield "bytes-after-end-record", valid, {"trailer": b"\0"}
    yield "end-record-on-another-disk", valid, {"end_lies": {"disk": 1}}
    yield "directory-on-another-disk", valid, {"end_lies": {"directory_disk": 1}}
    yield "part-of-the-entries-on-this-disk", valid, {"end_lies": {"disk_entries": 12}}
    yield "directory-size-wrong", valid, {"end_lies": {"directory_size": 0}}
    yield "central-header-without-signature", replaced(executable, signature=0x02014B51), {}
    yield "central-header-past-directory", product + [manifest(product).but(comment_length=100)], {}
    yield "decoy-directory-with-another-name", valid, {"decoy": renamed("Documents/Instructions/EN/Manual.pdf",
                                                                        "Documents/Instructions/EN/Manuel.pdf")}
    yield "decoy-directory-with-another-size", valid, {"decoy": lambda entries: [
        e.but(size=len(e.data) + 1) if e.name == notices else e for e in entries]}
    yield "encrypted-entry", replaced(executable, flags=1), {}
    yield "unsupported-compression-method", replaced(executable, method=12), {}
    yield "stored-sizes-differ", replaced(stored, size=9), {}
    yield "local-header-without-signature", replaced(executable, local_signature=0x04034B51), {}
    yield "data-descriptor-missing", replaced(executable, descriptor="missing"), {}
    yield "data-descriptor-cut-short", replaced(executable, descriptor="signed-cut"), {}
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
