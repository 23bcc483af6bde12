#include "PayloadBuilder.h"

#include <iostream>

// build-payload <product folder> <archive>: writes the installer's payload archive, or fails the build
// with a message naming what is wrong with the product folder.
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: build-payload <product folder> <archive>\n";
        return 2;
    }

    auto cwd = juce::File::getCurrentWorkingDirectory();
    auto result = PayloadBuilder::writeArchive (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]));

    if (result.failed())
    {
        std::cerr << "build-payload: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
