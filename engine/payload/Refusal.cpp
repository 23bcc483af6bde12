/*
 * Turns a refusal into fixed text through a single switch, one case per enumerator, in the enum's
 * order. The result depends on the argument alone, with no state kept between calls. The compiler
 * ties each case label to the enum but not to the string beside it, so a renamed enumerator needs
 * its text considered separately, as log readers rely on it.
 */
#include "engine/payload/Refusal.h"

namespace nativeInstaller
{
    juce::String refusalName (Refusal refusal)
    {
        // Without a default label, a compiler that warns about unhandled enumerators can point out
        // one added to the enum but not here.
        switch (refusal)
        {
            case Refusal::noEntries:                      return "noEntries";
            case Refusal::tooFewEntries:                  return "tooFewEntries";
            case Refusal::noEndOfCentralDirectory:        return "noEndOfCentralDirectory";
            case Refusal::spansSeveralDisks:              return "spansSeveralDisks";
            case Refusal::entryCountDiffers:              return "entryCountDiffers";
            // With a directory offset of 900 and a size of 100, the end record must start at 1000.
            case Refusal::centralDirectoryMisplaced:      return "centralDirectoryMisplaced";
            // The checks from here to entryDataOverrunsDirectory run entry by entry, so a first
            // entry's noLocalFileHeader is reported before a second entry's encryptedEntry.
            case Refusal::noCentralDirectoryHeader:       return "noCentralDirectoryHeader";
            case Refusal::centralDirectoryHeaderOverruns: return "centralDirectoryHeaderOverruns";
            case Refusal::entryNameDiffers:               return "entryNameDiffers";
            case Refusal::uncompressedSizeDiffers:        return "uncompressedSizeDiffers";
            case Refusal::encryptedEntry:                 return "encryptedEntry";
            case Refusal::unsupportedCompressionMethod:   return "unsupportedCompressionMethod";
            case Refusal::storedSizesDiffer:              return "storedSizesDiffer";
            case Refusal::noLocalFileHeader:              return "noLocalFileHeader";
            case Refusal::entryDataOverrunsDirectory:     return "entryDataOverrunsDirectory";
            // Extents are compared after sorting: 0 to 120 and 100 to 200 overlap, while 0 to 120
            // and 120 to 200 merely touch and pass.
            case Refusal::entriesOverlap:                 return "entriesOverlap";
            case Refusal::centralDirectoryHasUnreadBytes: return "centralDirectoryHasUnreadBytes";
            case Refusal::entryNameNotUtf8:               return "entryNameNotUtf8";
            case Refusal::unsafeEntryName:                return "unsafeEntryName";
            case Refusal::repeatedEntry:                  return "repeatedEntry";
            // A declared size of exactly 200000000 still passes.
            case Refusal::oversizedEntry:                 return "oversizedEntry";
            case Refusal::symbolicLinkEntry:              return "symbolicLinkEntry";
            case Refusal::noManifest:                     return "noManifest";
            case Refusal::extractionDeclined:             return "extractionDeclined";
            case Refusal::extractionFailed:               return "extractionFailed";
            case Refusal::extractedSizeDiffers:           return "extractedSizeDiffers";
            case Refusal::wrongPlatform:                  return "wrongPlatform";
            case Refusal::wrongVersion:                   return "wrongVersion";
            case Refusal::filesNotAnArray:                return "filesNotAnArray";
            case Refusal::wrongFileCount:                 return "wrongFileCount";
            case Refusal::unsafeManifestPath:             return "unsafeManifestPath";
            case Refusal::pathNotInArchive:               return "pathNotInArchive";
            case Refusal::pathListedTwice:                return "pathListedTwice";
            case Refusal::wrongDigestLength:              return "wrongDigestLength";
            case Refusal::pathNotAllowed:                 return "pathNotAllowed";
            case Refusal::digestMismatch:                 return "digestMismatch";
        }

        // Reached only by a value that matches no enumerator, such as one cast from an integer.
        return "unknown";
    }
}
