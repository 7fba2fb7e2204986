#pragma once
// Opening the programmer window in expert mode from the command line of the
// expert program (option --programmer): the caller sets the port number from
// the test station's settings file, then the port is opened and the window
// shown modally; when it closes the line goes back to 9600 8N1 and the port
// is closed.

#include <QString>
#include <QStringList>

class QWidget;

namespace quva {

// The command-line option that opens the programmer window.
inline constexpr char programmer_option[] = "--programmer";

// True when the program's arguments ask for the programmer window.
bool programmer_angefordert(const QStringList& argumente);

// Opens port rs232_portnummer and shows the programmer window in expert mode. Returns 0 when the
// window was shown, 1 when the port could not be opened (reported in a message box first, through
// `melden` when given).
int programmer_experte_oeffnen(QWidget* parent = nullptr,
                               void (*melden)(const QString& text) = nullptr);

}  // namespace quva
