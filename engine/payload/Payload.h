#pragma once

#include "engine/common/Fallible.h"
#include "engine/files/FolderEntries.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

namespace nativeInstaller
{
    // One file named by the payload's manifest: its entry name in the archive and the SHA-256 of its bytes.
    struct ManifestFile
    {
        juce::String path;
        juce::String sha256;
    };

    using ManifestFiles = juce::Array<ManifestFile>;

    // The rule that refused a payload archive: the first check that failed, in the order the checks run.
    enum class Refusal
    {
        // The archive as a whole, as JUCE reads it.
        noEntries,                       // JUCE found no entry: the bytes are no ZIP archive, or an empty one
        tooFewEntries,                   // fewer than a manifest and one file

        // The ZIP structure, which JUCE itself does not check.
        noEndOfCentralDirectory,         // no end of central directory record whose comment ends the archive
        spansSeveralDisks,               // the end record names another disk, or a part of the entries
        entryCountDiffers,               // the end record counts other entries than JUCE read
        centralDirectoryMisplaced,       // the central directory does not end where the end record starts
        noCentralDirectoryHeader,        // a central directory file header lacks its signature
        centralDirectoryHeaderOverruns,  // a central directory file header runs into the end record
        entryNameDiffers,                // JUCE read another name than the central directory holds
        uncompressedSizeDiffers,         // JUCE read another uncompressed size than the central directory holds
        encryptedEntry,
        unsupportedCompressionMethod,    // neither stored nor deflated
        storedSizesDiffer,               // a stored entry whose compressed and uncompressed sizes differ
        noLocalFileHeader,               // no local file header where the central directory says
        entryDataOverrunsDirectory,      // an entry's header, data or data descriptor reaches into the directory
        entriesOverlap,                  // two entries share bytes
        centralDirectoryHasUnreadBytes,  // the central directory holds more than the entries JUCE read

        // Each entry, in archive order.
        entryNameNotUtf8,
        unsafeEntryName,
        repeatedEntry,
        oversizedEntry,                  // declares more than payloadLayout::maximumEntrySize bytes
        symbolicLinkEntry,
        noManifest,

        // Extraction.
        extractionDeclined,              // the caller's approval said no: too little space, say
        extractionFailed,
        extractedSizeDiffers,            // an entry inflated to other than its declared size

        // The manifest.
        wrongPlatform,                   // also a manifest that is no JSON object, which has no members
        wrongVersion,
        filesNotAnArray,
        wrongFileCount,                  // "files" does not list every entry but the manifest
        unsafeManifestPath,
        pathNotInArchive,
        pathListedTwice,
        wrongDigestLength,
        pathNotAllowed,                  // outside the four items that get installed
        digestMismatch
    };

    // The payload archive that this executable carries, to be read in place.
    struct ArchiveBytes
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    ArchiveBytes embeddedArchive();

    // Extracts the embedded payload archive into an empty folder that the caller made, and checks the
    // archive and its manifest on the way: yields the manifest's file list, or the rule that refused the
    // archive. Whatever was extracted stays in the folder for the caller to remove.
    Fallible<ManifestFiles, Refusal> unpackPayload (const juce::File& folder);

    // An entry of an archive that has passed every check made before extraction, with the size it declares.
    struct ArchiveEntry
    {
        juce::String name;
        juce::int64 size = 0;
    };

    // Asked with every entry once the archive has passed the checks made before extraction; when it says no,
    // unpacking ends with extractionDeclined before a byte is written.
    using ExtractionApproval = std::function<bool (const juce::Array<ArchiveEntry>&)>;

    // What the system said when the extraction failed at a call of its own (creating a folder or a file,
    // writing it, reading it back for its digest): the error number taken at that call, on the thread that
    // made it, and the file or folder it concerns. systemError 0 when no call failed: the data was bad.
    struct ExtractionFault
    {
        int systemError = 0;
        juce::File file;
    };

    // The same, for any archive bytes; they are read in place, never copied. A refusal of extraction or of
    // the digests fills `fault` (when given) as far as the system had a part in it. Everything is made,
    // read back and checked through the held folder's descriptor, whatever is at its path meanwhile.
    Fallible<ManifestFiles, Refusal> unpackArchive (const void* archiveData, size_t archiveSize, const HeldFolder& folder,
                                                    const ExtractionApproval& approve = {}, ExtractionFault* fault = nullptr);

    // The same into the folder at a path, which it holds open while it unpacks.
    Fallible<ManifestFiles, Refusal> unpackArchive (const void* archiveData, size_t archiveSize, const juce::File& folder,
                                                    const ExtractionApproval& approve = {}, ExtractionFault* fault = nullptr);

    // What an archive's manifest lists, and the size each entry declares.
    struct PayloadListing
    {
        ManifestFiles files;
        std::map<juce::String, juce::int64> sizes;
    };

    // Checks an archive by every rule that an installation applies before it extracts, then reads its
    // manifest into memory and checks it: no file is extracted and no digest of the archive's files is
    // computed. Yields the manifest's files with the entries' declared sizes, or the rule that refused it.
    Fallible<PayloadListing, Refusal> readPayloadListing (const void* archiveData, size_t archiveSize);

    // The entries an archive lists, with the sizes they declare, read from its central directory without
    // inflating any: empty when JUCE reads no entry. No check is made on them.
    juce::Array<ArchiveEntry> listArchive (const void* archiveData, size_t archiveSize);
}
