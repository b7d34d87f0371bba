// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The short sound played when the user finishes an adjustment of the slider. Asynchronous:
// play() returns at once and its result is not examined.
class TFeedbackSound
{
public:
    virtual ~TFeedbackSound() = default;
    virtual void play() = 0;
};
