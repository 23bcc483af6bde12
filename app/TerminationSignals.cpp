#include "app/TerminationSignals.h"

#include "engine/common/StopRequest.h"

#include <csignal>
#include <initializer_list>

namespace nativeInstaller
{
    namespace
    {
        void askInstallationToStop (int)
        {
            requestStop();
        }
    }

    void stopInstallationOnTerminationSignals()
    {
        struct sigaction action {};
        action.sa_handler = askInstallationToStop;
        sigemptyset (&action.sa_mask);

        // Interrupted system calls carry on, so the step in progress finishes as it would have.
        action.sa_flags = SA_RESTART;

        for (auto signalNumber : { SIGTERM, SIGHUP, SIGINT })
            sigaction (signalNumber, &action, nullptr);
    }
}
