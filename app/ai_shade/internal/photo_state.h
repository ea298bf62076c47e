#pragma once

#include <QString>

// What the colouring photo page shows, in order: the value is the position, and later states
// compare greater.
enum class PhotoState {
    init = 0,           // nothing loaded yet: a spinner only
    thumbLoad = 1,      // the thumbnail is loading and shown
    originLoad = 2,     // the thumbnail is shown; the full-size picture loads
    error = 3,          // the full-size picture failed; a tap reloads
    success = 4,        // the full-size picture is shown; colouring may start
    memoryLoad = 5,     // the coloured picture arrived and is being decoded
    memorySuccess = 6,  // the coloured picture is shown; it may be saved
};

// "PhotoState." followed by the state's name.
QString photoStateText(PhotoState state);
