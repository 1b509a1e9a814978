// Starting the updater once the user accepted an update: the exit sequence calls it after the configuration
// was saved. GUI thread.
#pragma once

// Records the installation folder in the per-user file "InstallDir" (from which the updater starts the
// program again) and starts OstrelUpdater from the program's own folder, detached. False, logged, when
// either fails.
bool LaunchUpdater();
