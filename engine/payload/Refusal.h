#pragma once

#include <juce_core/juce_core.h>

// Why a payload archive is refused: the first rule it breaks, in the order the checks run, and the stable
// name by which the log tells the rule.
namespace nativeInstaller
{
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

    // The refusal's name as the log writes it, the enumerator's own: stable, so that what reads logs can
    // rely on it.
    juce::String refusalName (Refusal refusal);
}
