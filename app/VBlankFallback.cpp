/*
 * Notes the time of each vertical blank, and paints from a timer once they stay away.
 */
#include "VBlankFallback.h"

VBlankFallback::VBlankFallback (juce::Component& window)
    : VBlankFallback (window, [&window]
      {
          if (auto* peer = window.getPeer())
              peer->performAnyPendingRepaintsNow();
      })
{
}

VBlankFallback::VBlankFallback (juce::Component& window, std::function<void()> paintPendingAreas)
    : paintPending (std::move (paintPendingAreas)),
      lastBlank (juce::Time::getMillisecondCounter()),
      blanks (&window, [this] { lastBlank = juce::Time::getMillisecondCounter(); })
{
    startTimer (intervalMs);
}

void VBlankFallback::timerCallback()
{
    // Unsigned subtraction survives the counter's wrap: from 4294967290 to 94 gives 100, which
    // paints.
    if (juce::Time::getMillisecondCounter() - lastBlank >= (juce::uint32) quietLimitMs)
        paintPending();
}
