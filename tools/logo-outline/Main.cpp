#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <vector>

// Makes the KORVEL wordmark's outline from the bold body face and prints the C++ source that holds it as
// the logo's outline string: straight segments only, fitted to the logo's fixed ink bounds on its canvas.
namespace
{
    constexpr auto wordmark = "KORVEL";

    // The ink bounds the panel's caption is sized from, in hundredths of a canvas unit.
    constexpr int inkLeft = 1441, inkTop = 944, inkRight = 203060, inkBottom = 41948;

    // The bold face is too wide for the box as it stands; narrowing the glyphs and opening the spacing
    // keeps the letters apart at icon size.
    constexpr auto horizontalScale = 0.82f;

    // How far, in canvas units, a flattened curve may stray from the glyph's curve.
    constexpr auto flatteningTolerance = 0.055f;

    constexpr auto layoutHeight = 1000.0f;
    constexpr auto sourceLineLength = 100;

    struct Point
    {
        int x, y; // hundredths of a canvas unit

        bool operator== (const Point& other) const    { return x == other.x && y == other.y; }
        bool operator!= (const Point& other) const    { return ! operator== (other); }
    };

    using Contour = std::vector<Point>;

    juce::Typeface::Ptr loadTypeface (const juce::File& fontFile)
    {
        juce::MemoryBlock data;

        if (! fontFile.loadFileAsData (data) || data.isEmpty())
            return {};

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    juce::Path layOut (const juce::Typeface::Ptr& typeface, float extraKerning)
    {
        juce::Font font (typeface);
        font.setHeight (layoutHeight);
        font.setHorizontalScale (horizontalScale);
        font.setExtraKerningFactor (extraKerning);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, wordmark, 0.0f, 0.0f);

        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    // Extra kerning moves each glyph by a fixed step per glyph before it, so the ink width grows linearly
    // with it and one measurement gives the spacing that gives the ink the box's proportions.
    juce::Path layOutToInkProportions (const juce::Typeface::Ptr& typeface)
    {
        const auto plain = layOut (typeface, 0.0f).getBounds();
        const auto wantedWidth = plain.getHeight() * (float) (inkRight - inkLeft) / (float) (inkBottom - inkTop);
        const auto gaps = (float) juce::String (wordmark).length() - 1.0f;
        return layOut (typeface, (wantedWidth - plain.getWidth()) / (gaps * layoutHeight * horizontalScale));
    }

    juce::AffineTransform uniformFitToInk (juce::Rectangle<float> bounds)
    {
        return juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                   .scaled ((float) (inkBottom - inkTop) / 100.0f / bounds.getHeight())
                   .translated ((float) inkLeft / 100.0f, (float) inkTop / 100.0f);
    }

    std::vector<std::vector<juce::Point<float>>> flatten (const juce::Path& path)
    {
        std::vector<std::vector<juce::Point<float>>> contours;

        for (juce::PathFlatteningIterator it (path, uniformFitToInk (path.getBounds()), flatteningTolerance); it.next();)
        {
            if (it.subPathIndex == 0)
                contours.push_back ({ { it.x1, it.y1 } });

            contours.back().push_back ({ it.x2, it.y2 });
        }

        return contours;
    }

    // The glyphs' extremes are points of their outlines, so the flattened ink already spans the bounds up
    // to float error; mapping it onto them exactly before rounding keeps that error out of the hundredths.
    std::vector<Contour> snapToInk (const std::vector<std::vector<juce::Point<float>>>& contours)
    {
        juce::Rectangle<float> bounds;

        for (auto& contour : contours)
            bounds = bounds.getUnion (juce::Rectangle<float>::findAreaContainingPoints (contour.data(), (int) contour.size()));

        auto snap = [] (float value, float from, float to, int inkFrom, int inkTo)
        {
            return juce::roundToInt (inkFrom + (double) (value - from) / (double) (to - from) * (inkTo - inkFrom));
        };

        std::vector<Contour> snapped;

        for (auto& contour : contours)
        {
            Contour points;

            for (auto& p : contour)
            {
                const Point point { snap (p.x, bounds.getX(), bounds.getRight(), inkLeft, inkRight),
                                    snap (p.y, bounds.getY(), bounds.getBottom(), inkTop, inkBottom) };

                if (points.empty() || points.back() != point)
                    points.push_back (point);
            }

            if (points.back() != points.front())
                points.push_back (points.front());

            snapped.push_back (std::move (points));
        }

        return snapped;
    }

    juce::Path pathOf (const Contour& contour)
    {
        juce::Path path;
        path.startNewSubPath ((float) contour.front().x, (float) contour.front().y);

        for (auto p = std::next (contour.begin()); p != contour.end(); ++p)
            path.lineTo ((float) p->x, (float) p->y);

        path.closeSubPath();
        return path;
    }

    // Under the even-odd rule the order of the contours does not change the picture; the outline lists the
    // letters that hold a counter first and the counters of O and R last.
    std::vector<Contour> holesLast (const std::vector<Contour>& contours)
    {
        std::vector<int> holders (contours.size(), -1);

        for (size_t i = 0; i < contours.size(); ++i)
            for (size_t j = 0; j < contours.size(); ++j)
                if (i != j && pathOf (contours[j]).contains ((float) contours[i].front().x, (float) contours[i].front().y))
                    holders[i] = (int) j;

        auto rank = [&] (size_t i)
        {
            if (holders[i] >= 0)
                return 2;

            return std::find (holders.begin(), holders.end(), (int) i) != holders.end() ? 0 : 1;
        };

        std::vector<size_t> order;

        for (size_t i = 0; i < contours.size(); ++i)
            order.push_back (i);

        std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return rank (a) < rank (b); });

        std::vector<Contour> ordered;

        for (auto i : order)
            ordered.push_back (contours[i]);

        return ordered;
    }

    juce::String coordinate (int hundredths)
    {
        return juce::String (hundredths / 100) + "." + juce::String (hundredths % 100).paddedLeft ('0', 2);
    }

    juce::StringArray outlineTokens (const std::vector<Contour>& contours)
    {
        juce::StringArray tokens;

        for (auto& contour : contours)
        {
            for (size_t i = 0; i < contour.size(); ++i)
            {
                if (i < 2)
                    tokens.add (i == 0 ? "m" : "l");

                tokens.add (coordinate (contour[i].x));
                tokens.add (coordinate (contour[i].y));
            }

            tokens.add ("z");
        }

        return tokens;
    }

    // The string is split into adjacent literals of whole tokens; the compiler joins them into one line.
    juce::String sourceFile (const juce::StringArray& tokens)
    {
        juce::String source;
        source << "// Made by tools/logo-outline from resources/BodyBold.ttf. To remake it, in the source folder:\n"
               << "//     cmake --build <build> --target logo-outline\n"
               << "//     <build>/tools/logo-outline/logo-outline resources/BodyBold.ttf > ui/LogoOutline.cpp\n"
               << "#include \"LogoOutline.h\"\n\n"
               << "const char* const korvelLogoOutline =";

        juce::String line;

        for (int i = 0; i < tokens.size(); ++i)
        {
            line << tokens[i] << (i + 1 < tokens.size() ? " " : "");

            if (i + 1 == tokens.size() || line.length() + tokens[i + 1].length() >= sourceLineLength)
            {
                source << "\n    \"" << line << "\"";
                line.clear();
            }
        }

        return source + ";\n";
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: logo-outline <font file> > LogoOutline.cpp\n";
        return 1;
    }

    const auto typeface = loadTypeface (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (typeface == nullptr)
    {
        std::cerr << "logo-outline: cannot read the font " << argv[1] << "\n";
        return 1;
    }

    const auto contours = holesLast (snapToInk (flatten (layOutToInkProportions (typeface))));
    const auto tokens = outlineTokens (contours);
    std::cout << sourceFile (tokens);

    juce::String summary;

    for (auto& contour : contours)
        summary << (int) contour.size() << " ";

    std::cerr << "logo-outline: " << tokens.joinIntoString (" ").length() << " characters, sub-paths of "
              << summary << "points\n";
    return 0;
}
