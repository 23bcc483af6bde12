#pragma once

namespace nativeInstaller
{
    // The only values the installation engine returns; in silent mode they become the exit code.
    constexpr int resultSuccess = 0;
    constexpr int resultNotAccepted = 2;
    constexpr int resultFailed = 3;
}
