#pragma once

// What every product's editor shares, in one include: the UI-scale choice, the scaling rules, the
// header row, the title font, the "Vyk-audio" brand mark, the version text, typed values, tooltips
// and the end of open gestures. Products differ only in the data they hand in (palettes, sizes,
// version box form).

#include "VykBrandMark.h"
#include "VykEditorLayout.h"
#include "VykEditorSupport.h"
#include "VykFonts.h"
#include "VykScaling.h"
#include "VykUiScale.h"
#include "VykValueText.h"
