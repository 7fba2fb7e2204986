/*
 * Reports whether descriptor 1 (Stdout) or 2 (Stderr) is attached to a terminal.
 */
#include "platform/terminal/terminal.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace quva {

bool ist_terminal(Ausgabe ausgabe) { return isatty(ausgabe == Ausgabe::Stdout ? 1 : 2) != 0; }

}  // namespace quva
