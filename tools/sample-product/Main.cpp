#include "SampleProduct.h"

#include <exception>
#include <iostream>

/** make-sample-product <output-folder>: writes the sample product that the payload is built from. */
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: make-sample-product <output-folder>\n";
        return 2;
    }

    try
    {
        sampleProduct::writeSampleProduct (argv[1]);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::cerr << "make-sample-product: " << error.what() << '\n';
        return 1;
    }
}
