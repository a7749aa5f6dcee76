// The X side of PhotoCD's in-process tests (X's headers and the Toolbox
// headers cannot share a file): an Xt timer on the natives' context that
// answers the resolution dialog as a person or the host would, while the
// module's own loop runs.
#pragma once

namespace dialogtest {

enum class Answer { ok, choose, cancel, close, destroy };

// Starts the natives on a private server (never the caller's display);
// false when there is no Xvfb.
bool StartDisplay();
// The next dialog is answered so: `choose` sets toggle `index` (through its
// callbacks) and then presses Ok.
void Schedule(Answer answer, int index = 0);
// Whether a shell named "PhotoCD" is still there, after pending events ran.
bool DialogLeft();
// Whether the natives have a display at all.
bool HaveDisplay();

}  // namespace dialogtest
