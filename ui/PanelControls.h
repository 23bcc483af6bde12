#pragma once

#include "ui/WrappedLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The controls of the wizard's pages, as one group: the panel shows, words and lays them out; the
// keyboard navigation, the snapshots and the tests press, type into and read them as a person would.
namespace nativeInstaller
{
    struct PanelControls
    {
        // The bar shows the fraction that the panel keeps in progressShown.
        explicit PanelControls (double& progressShown) : progressBar (progressShown) {}

        // Every control, each drawn over the ones before it.
        std::array<juce::Component*, 20> inDrawingOrder();

        // Every control in the order a person reads them, which is the order Tab follows.
        std::array<juce::Component*, 20> inReadingOrder();

        juce::TextEditor licenseEditor;
        juce::TextEditor folderEditor;
        juce::ToggleButton acceptToggle;
        juce::TextButton backButton;
        juce::TextButton primaryButton;
        juce::TextButton cancelButton;
        juce::TextButton browseButton;
        juce::Label titleLabel;
        juce::Label subtitleLabel;
        juce::Label folderCaption;
        WrappedLabel moveNote;             // the folder page's word that installing there moves the installation
        juce::Label statusLabel;
        WrappedLabel reasonLabel;
        juce::ProgressBar progressBar;
        juce::Label detailsLabel;
        juce::ToggleButton installChoice;
        juce::ToggleButton removeChoice;
        juce::TextEditor removalListEditor;
        juce::Label whereLabel;            // after a success: the version and where it went, or the files kept
        juce::TextButton openFolderButton;
    };
}
