// Starting the updater once the user accepted an update: the exit sequence calls it after the configuration
// was saved. GUI thread.
#pragma once

// Records the installation folder in the per-user file "InstallDir" (from which the updater starts the
// program again), copies OstrelUpdater from the program's own folder into the per-user updater folder and
// starts the copy there, detached. False, logged, when any step fails.
bool LaunchUpdater();
