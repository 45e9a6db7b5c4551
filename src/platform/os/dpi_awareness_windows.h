// How the process reads and sets sizes on a scaled display, for the Windows shell and for
// whatever in the process measures other programs' windows.
#pragma once

namespace platform::os {

enum class DpiAwareness {
    // The system scales the process's windows as bitmaps and answers it in pixels of 96 dots
    // per inch: on a display at 150 % it is blurred, and a window of another program that
    // measures 800 pixels reads as 533.
    unaware,
    // Real pixels at the DPI of the primary monitor when the session began; stretched again
    // on a monitor of another scale.
    system,
    // Real pixels on every monitor; the process sizes its windows itself and hears when one
    // of them moves to a monitor of another scale.
    per_monitor,
};

// Makes the process per-monitor DPI aware, in its second form where the system has it (which
// also scales the frames and the system's own dialogs), else in the first, else as far as the
// system allows (Windows before 10 1703, and Wine, refuse the second form). Call it before the
// process shows a window: the awareness is the process's for good once it is set, which a
// manifest may already have done. Returns what the process has afterwards.
DpiAwareness become_per_monitor_dpi_aware();

} // namespace platform::os
