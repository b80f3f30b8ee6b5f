// The vpack commands that answer questions across packages: what changed between two
// packages (diff), which package serves a name when packages are mounted as the game mounts
// them (which), and which contents are stored more than once (dupes). Each returns the tool's
// exit code; data goes to standard output, reasons to standard error through the session.
#pragma once

#include "vpackcommands.h"

// Names added, removed and changed from options.package to options.other, and names whose
// contents only moved. kToolExitOk when the contents are equal, kToolExitFinding when they differ,
// kToolExitUsage when a package cannot be read.
int CommandDiff(VPackSession& session, const VPackOptions& options);
// Mounts options.localization and options.mounts and tells, for each of options.names (every
// stored name when none), the package that serves it and the entries it hides. kToolExitFinding
// when a name asked for is served by no package, kToolExitUsage when a package cannot be opened.
int CommandWhich(VPackSession& session, const VPackOptions& options);
// Contents stored more than once in options.packages, and the bytes removing the copies
// would save. kToolExitOk, or kToolExitUsage when a package cannot be read.
int CommandDupes(VPackSession& session, const VPackOptions& options);
