#pragma once

#include <string>
#include <string_view>

namespace sampleProduct
{
    enum class PluginFormat
    {
        audioUnit,
        vst3
    };

    /** Contents/Info.plist of the bundle. */
    std::string infoPropertyList (PluginFormat format);

    /** Contents/PkgInfo of a bundle: its package type and creator code. */
    std::string packageInfo();

    /** Contents/_CodeSignature/CodeResources of a bundle whose only resource is the changelog,
        with the changelog's real SHA-1 and SHA-256 digests.
    */
    std::string codeResources (std::string_view changelog);
}
