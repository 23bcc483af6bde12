#include "Application.h"

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The framework takes ownership of the application object.
    return std::make_unique<Application>().release();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
