// The plug-in client's copy of the VST3 speaker helpers, found through this program's include path.
#define VYK_VST3_COMMON "juce_VST3Common.h"
#define VYK_SPEAKER_HELPERS clientSpeakerHelpers
#include "Vst3SpeakerHelpers.inc"
