#include "app/Application.h"
#include "app/ArgumentText.h"
#include "app/TerminationSignals.h"

#include <clocale>

namespace
{
    juce::StringArray arguments;
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The framework takes ownership of the application object.
    return std::make_unique<nativeInstaller::Application> (arguments).release();
}

int main (int argc, char* argv[])
{
    // Before anything else, so that a signal in the first moments of a run ends it as one later does.
    nativeInstaller::stopInstallationOnTerminationSignals();

   #if JUCE_LINUX
    // X11 converts the window title through the C library's character set; UTF-8 keeps its em dash.
    std::setlocale (LC_CTYPE, "C.UTF-8");
   #endif

    arguments = nativeInstaller::argumentsOf (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
