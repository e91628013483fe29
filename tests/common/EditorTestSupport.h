#pragma once

// What the products' editor tests share: choosing a UI scale as a user does, finding children,
// and pictures of an editor at every scale written into the build tree to be looked at.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace vyk::test
{
// The first child (at any depth) with this component ID, as type T, or nullptr.
template <typename T = juce::Component>
T* findChild (juce::Component& parent, const juce::String& componentId)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == componentId)
            if (auto* found = dynamic_cast<T*> (child))
                return found;
        if (auto* found = findChild<T> (*child, componentId))
            return found;
    }
    return nullptr;
}

// Picks a UI-scale choice (1 = 100 % .. 6 = 50 %) in the editor's box, as a user would.
inline void chooseUiScale (juce::Component& editor, int choice)
{
    auto* box = findChild<juce::ComboBox> (editor, "uiScaleBox");
    ASSERT_NE (box, nullptr) << "the editor has no UI-scale box";
    box->setSelectedId (choice, juce::sendNotificationSync);
}

// Types text into a slider's value box and commits it, as a user pressing return does.
inline void typeIntoSlider (juce::Slider& slider, const juce::String& text)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->setText (text, juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << "slider " << slider.getComponentID() << " has no text box";
}

// Where pictures of editors are written: the test program's build folder.
inline juce::File pictureFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("pictures");
}

inline juce::File writePicture (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    auto file = pictureFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
    return file;
}

// Renders the editor at the six UI scales ("<name>-100.png" .. "<name>-50.png") and returns the
// sizes it took, in choice order.
inline std::vector<juce::Point<int>> writePicturesAtAllScales (juce::Component& editor, const juce::String& name)
{
    std::vector<juce::Point<int>> sizes;
    for (int choice = 1; choice <= 6; ++choice)
    {
        chooseUiScale (editor, choice);
        sizes.push_back ({ editor.getWidth(), editor.getHeight() });
        writePicture (editor, name + "-" + juce::String (110 - 10 * choice));
    }
    chooseUiScale (editor, 1);
    return sizes;
}

// Records every area of a component (in its own coordinates) that it or any child marks for
// repainting, for checking that a timer repaints only what changed. While it is installed the
// component paints nothing of its own: take pictures before or after. The component is made
// visible, since a hidden one repaints nothing.
class RepaintSpy
{
public:
    explicit RepaintSpy (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new Recorder (component, areas));
        clear();
    }

    ~RepaintSpy() { component.setCachedComponentImage (nullptr); }

    const juce::RectangleList<int>& repainted() const noexcept { return areas; }
    void clear() { areas.clear(); }

    // Runs the message loop until 300 ms pass with nothing marked (at most 4 s: a busy machine may
    // take a while to settle what showing a window sets off), then clears the record.
    void waitUntilQuiet()
    {
        for (int quiet = 0, waited = 0; quiet < 3 && waited < 40; ++waited)
        {
            clear();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            quiet = areas.isEmpty() ? quiet + 1 : 0;
        }
        clear();
    }

private:
    struct Recorder : juce::CachedComponentImage
    {
        Recorder (juce::Component& c, juce::RectangleList<int>& a) : owner (c), areas (a) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return true;
        }
        void releaseResources() override {}

        juce::Component& owner;
        juce::RectangleList<int>& areas;
    };

    juce::Component& component;
    juce::RectangleList<int> areas;

    JUCE_DECLARE_NON_COPYABLE (RepaintSpy)
};

// A mouse event on a component, for driving controls without a real pointer.
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks,
                             false);
}
} // namespace vyk::test
