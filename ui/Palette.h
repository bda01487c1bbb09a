/*
 * Opaque ARGB constants, the leading ff being full alpha; const at namespace scope gives each
 * source file that includes them its own copy, so they need no definition elsewhere.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The screen's fixed colours. */
namespace Palette
{
    const juce::Colour background { 0xff17181b };
    const juce::Colour textBright { 0xfff2f2f2 };
    const juce::Colour textDim    { 0xff9ea3aa };
    const juce::Colour amber      { 0xfff2a93b };
    const juce::Colour green      { 0xff4cc38a };
    const juce::Colour red        { 0xffe5484d };
    const juce::Colour ledOff     { 0xff4a4d52 };
    const juce::Colour switchGrey { 0xff9a9da3 };
    const juce::Colour bodyOuter  { 0xff52392e };
    const juce::Colour bodyInner  { 0xff3b2a22 };
}
