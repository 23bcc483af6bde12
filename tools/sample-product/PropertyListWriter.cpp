/*
 * Builds an XML property list in memory, one appended line at a time. The constructor writes the
 * prologue and opens the root dictionary, later calls add lines inside it, and finish closes it
 * and gives the text away. Nesting is tracked only by a depth counter, so callers must match each
 * begin with its end and write a key before each dictionary value.
 */
#include "PropertyListWriter.h"

#include <utility>

namespace sampleProduct
{
PropertyListWriter::PropertyListWriter (std::string_view comment)
{
    line (R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line (R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");

    if (! comment.empty())
        line ("<!-- " + std::string (comment) + " -->");

    line (R"(<plist version="1.0">)");
    beginDictionary();
}

// Names and values go between the tags unchanged, so callers pass text that is already valid XML
// content.
void PropertyListWriter::key (std::string_view name)          { line ("<key>" + std::string (name) + "</key>"); }
void PropertyListWriter::string (std::string_view value)      { line ("<string>" + std::string (value) + "</string>"); }
void PropertyListWriter::integer (long long value)            { line ("<integer>" + std::to_string (value) + "</integer>"); }
void PropertyListWriter::real (std::string_view value)        { line ("<real>" + std::string (value) + "</real>"); }
void PropertyListWriter::boolean (bool value)                 { line (value ? "<true/>" : "<false/>"); }
void PropertyListWriter::emptyDictionary()                    { line ("<dict/>"); }

void PropertyListWriter::data (std::string_view base64)
{
    line ("<data>");
    line (base64);
    line ("</data>");
}

// Depth rises after the opening tag and falls before the closing one, which gives both tags of a
// pair the same indentation.
void PropertyListWriter::beginDictionary()    { line ("<dict>"); ++depth; }
void PropertyListWriter::endDictionary()      { --depth; line ("</dict>"); }
void PropertyListWriter::beginArray()         { line ("<array>"); ++depth; }
void PropertyListWriter::endArray()           { --depth; line ("</array>"); }

std::string PropertyListWriter::finish()
{
    endDictionary();
    line ("</plist>");
    // The text is moved out, so a writer serves for one document.
    return std::move (document);
}

void PropertyListWriter::line (std::string_view text)
{
    document.append ((std::size_t) depth, '\t');
    document.append (text);
    document.push_back ('\n');
}
}
