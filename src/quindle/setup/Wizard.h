#pragma once
// `quindle setup`: the terminal wizard that hands the keys of this Mac to a Zorivode, one page
// per step, as root in the person's own terminal.
//
//   not root, on a terminal   the administrator dialog starts the root copy on this very
//                             terminal:  /usr/local/bin/quindle setup < '/dev/ttys003' > '/dev/ttys003' 2>&1
//   root                      the introduction, a quiet refresh of the link from the service, the
//                             pages in their order, and the summary
//
// Every page first looks at the Mac and the link, and shows what is already done as a ticked
// line instead of asking again, so the wizard can be run any number of times. End of input at
// any prompt counts as an empty answer (no, at a yes/no question) and the walk goes on.

#include <string>

namespace quindle::Setup {

/// Who runs the wizard, and the program the administrator dialog starts in its root-command mode.
struct Entry {
    unsigned realUid = 0;
    std::string rootTool;
};

/// The wizard; its exit status (1 on a refusal, the root copy's status through the dialog, 0
/// after the summary).
int runWizard(const Entry& entry);

/// The wizard as this process: its real user id, and this executable for the dialog.
int run();

}  // namespace quindle::Setup
