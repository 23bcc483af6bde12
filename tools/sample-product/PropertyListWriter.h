#pragma once

#include <string>
#include <string_view>

namespace sampleProduct
{
    /** Writes an XML property list laid out the way Apple's tools write them: tab indentation,
        one element per line, base64 data on its own line.
    */
    class PropertyListWriter
    {
    public:
        /** Starts the document, with an optional comment line before the root dictionary. */
        explicit PropertyListWriter (std::string_view comment = {});

        void key (std::string_view name);
        void string (std::string_view value);
        void integer (long long value);
        void real (std::string_view value);
        void boolean (bool value);
        void data (std::string_view base64);
        void emptyDictionary();

        void beginDictionary();
        void endDictionary();
        void beginArray();
        void endArray();

        /** Closes the root dictionary and returns the document. */
        std::string finish();

    private:
        void line (std::string_view text);

        std::string document;
        int depth = 0;
    };
}
