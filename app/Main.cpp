#include "app/Application.h"
#include "app/ArgumentText.h"

#include <clocale>

namespace
{
    juce::String commandLine;
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The framework takes ownership of the application object.
    return std::make_unique<Application> (commandLine).release();
}

int main (int argc, char* argv[])
{
   #if JUCE_LINUX
    // X11 converts the window title through the C library's character set; UTF-8 keeps its em dash.
    std::setlocale (LC_CTYPE, "C.UTF-8");
   #endif

    commandLine = commandLineText (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
