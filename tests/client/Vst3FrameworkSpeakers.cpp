// The framework's own VST3 speaker helpers.
#define VYK_VST3_COMMON <juce_audio_processors/format_types/juce_VST3Common.h>
#define VYK_SPEAKER_HELPERS frameworkSpeakerHelpers
#include "Vst3SpeakerHelpers.inc"
