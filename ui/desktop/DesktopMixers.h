#pragma once

class TOpener;

// Starts the desktop's own volume mixer: the first of the known mixer programs found on PATH,
// detached, from an argument list. Returns false, doing nothing, when none is installed.
bool startDesktopMixer(TOpener& opener);
