/*
 * Produces the metadata texts of a plug-in bundle: its property list, its package type file and
 * its list of signed resources. Each property list function drives a local PropertyListWriter from
 * top to bottom and returns what finish yields, so the order of the calls is the order of the keys
 * in the output. The writer does not sort, and the calls here keep the keys of each dictionary in
 * byte order. Output lengths matter too, because the caller compares each text with a fixed size.
 */
#include "PropertyLists.h"

#include "Digests.h"
#include "PropertyListWriter.h"

namespace sampleProduct
{
namespace
{
    // Feeds both bundle version entries. The component's version integer and the comments passed
    // to the writers spell the number out separately, so all of them have to change together.
    constexpr std::string_view version = "1.0.15";

    void entry (PropertyListWriter& plist, std::string_view key, std::string_view value)
    {
        plist.key (key);
        plist.string (value);
    }

    void bundleEntries (PropertyListWriter& plist, std::string_view identifier)
    {
        entry (plist, "CFBundleDevelopmentRegion", "English");
        entry (plist, "CFBundleExecutable", "Solar Canyon");
        entry (plist, "CFBundleIdentifier", identifier);
        entry (plist, "CFBundleInfoDictionaryVersion", "6.0");
        entry (plist, "CFBundleName", "Solar Canyon");
        entry (plist, "CFBundlePackageType", "BNDL");
        entry (plist, "CFBundleShortVersionString", version);
        entry (plist, "CFBundleSignature", "????");
        entry (plist, "CFBundleVersion", version);
    }

    void audioComponents (PropertyListWriter& plist)
    {
        plist.key ("AudioComponents");
        plist.beginArray();
        plist.beginDictionary();
        entry (plist, "description", "Solar Canyon");
        entry (plist, "factoryFunction", "Solar_CanyonAUFactory");
        entry (plist, "manufacturer", "Krvl");
        entry (plist, "name", "KORVEL: Solar Canyon");
        plist.key ("resourceUsage");
        plist.emptyDictionary();
        plist.key ("sandboxSafe");
        plist.boolean (true);
        entry (plist, "subtype", "Slcn");
        plist.key ("tags");
        plist.beginArray();
        plist.string ("Effects");
        plist.endArray();
        entry (plist, "type", "aufx");
        plist.key ("version");
        plist.integer (0x1000f);    // 1.0.15 as major << 16 | minor << 8 | bug fix
        plist.endDictionary();
        plist.endArray();
    }

    // Rules are written as positional initializers: pattern, weight, omit, optional, nested. For
    // example, { "^Info\\.plist$", "20", true } sets omit, while "1000", false, true sets
    // optional. An empty weight selects the plain form, in which the three flags are not looked
    // at.
    struct SigningRule
    {
        std::string_view pattern;
        std::string_view weight;
        bool omit = false, optional = false, nested = false;
    };

    /** A rule that only includes its files is written as a plain true. */
    void signingRule (PropertyListWriter& plist, const SigningRule& rule)
    {
        plist.key (rule.pattern);

        if (rule.weight.empty())
        {
            plist.boolean (true);
            return;
        }

        plist.beginDictionary();

        // Only flags that are set get a key, and the list order together with the weight after it
        // keeps the keys alphabetical. The rule with weight "1100" and omit set comes out as omit
        // true, then weight 1100. Each std::pair decays its literal to a const char*, so the three
        // elements share one type despite names of different lengths.
        for (const auto& [flag, name] : { std::pair { rule.nested, "nested" },
                                          std::pair { rule.omit, "omit" },
                                          std::pair { rule.optional, "optional" } })
        {
            if (flag)
            {
                plist.key (name);
                plist.boolean (true);
            }
        }

        plist.key ("weight");
        // The weight is kept as text so that it is written exactly as in the table, "1000" and not
        // "1000.000000".
        plist.real (rule.weight);
        plist.endDictionary();
    }

    void signingRules (PropertyListWriter& plist, std::string_view key, std::initializer_list<SigningRule> rules)
    {
        plist.key (key);
        plist.beginDictionary();

        for (const auto& rule : rules)
            signingRule (plist, rule);

        plist.endDictionary();
    }
}

std::string infoPropertyList (PluginFormat format)
{
    // The comment goes in through the constructor, so each format creates its own writer. Any
    // format other than audioUnit gets the VST3 list.
    if (format == PluginFormat::audioUnit)
    {
        PropertyListWriter plist ("SOLAR CANYON 1.0.15 by KORVEL: Audio Unit effect aufx/Slcn/Krvl, component version 1.0.15");
        audioComponents (plist);
        bundleEntries (plist, "com.korvel.solarcanyon.component");
        entry (plist, "LSMinimumSystemVersion", "10.13");
        plist.key ("NSHighResolutionCapable");
        plist.boolean (true);
        entry (plist, "NSHumanReadableCopyright", "Copyright © 2024 KORVEL");
        return plist.finish();
    }

    PropertyListWriter plist ("SOLAR CANYON 1.0.15 by KORVEL: the VST3 bundle");
    bundleEntries (plist, "com.korvel.solarcanyon.vst3");
    entry (plist, "NSHumanReadableCopyright", "Copyright © 2024 KORVEL");
    return plist.finish();
}

std::string packageInfo()
{
    // These are the values of CFBundlePackageType and CFBundleSignature joined, 8 bytes with no
    // line break.
    return "BNDL????";
}

std::string codeResources (std::string_view changelog)
{
    constexpr std::string_view resource = "Resources/CHANGELOG_PL_EN.txt";
    PropertyListWriter plist;

    plist.key ("files");
    plist.beginDictionary();
    plist.key (resource);
    // The digest covers the bytes passed in, so the caller must pass exactly the text that it
    // stores at this path. Here the data element is the direct value of the key; under "files2" it
    // sits in a dictionary of its own as "hash2".
    plist.data (base64 (sha1 (changelog)));
    plist.endDictionary();

    plist.key ("files2");
    plist.beginDictionary();
    plist.key (resource);
    plist.beginDictionary();
    plist.key ("hash2");
    plist.data (base64 (sha256 (changelog)));
    plist.endDictionary();
    plist.endDictionary();

    signingRules (plist, "rules", {
        { "^Resources/", {} },
        { "^Resources/.*\\.lproj/", "1000", false, true },
        { "^Resources/.*\\.lproj/locversion.plist$", "1100", true },
        { "^Resources/Base\\.lproj/", "1010" },
        { "^version.plist$", {} }
    });

    signingRules (plist, "rules2", {
        { ".*\\.dSYM($|/)", "11" },
        { "^(.*/)?\\.DS_Store$", "2000", true },
        { "^(Frameworks|SharedFrameworks|PlugIns|Plug-ins|XPCServices|Helpers|MacOS|Library/(Automator|Spotlight|LoginItems))/", "10", false, false, true },
        { "^.*", {} },
        { "^Info\\.plist$", "20", true },
        { "^PkgInfo$", "20", true },
        { "^Resources/", "20" },
        { "^Resources/.*\\.lproj/", "1000", false, true },
        { "^Resources/.*\\.lproj/locversion.plist$", "1100", true },
        { "^Resources/Base\\.lproj/", "1010" },
        { "^[^/]+$", "10", false, false, true },
        { "^embedded\\.provisionprofile$", "20" },
        { "^version\\.plist$", "20" }
    });

    return plist.finish();
}
}
