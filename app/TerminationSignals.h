#pragma once

namespace nativeInstaller
{
    // From now on, termination (SIGTERM), hang-up (SIGHUP: a log-out, a closed terminal) and interrupt
    // (SIGINT) no longer end the process on the spot: they ask the running installation to stop, which then
    // finishes the step it is in and rolls back, so that no item is left half replaced. Whoever runs the
    // installation ends the process once it has returned.
    void stopInstallationOnTerminationSignals();
}
