#pragma once
// The fonts of the windows. Every window has a fixed geometry drawn for
// Tahoma and MS Sans Serif at 8 pt; its captions must fit their controls
// whatever face the system puts in their place.

#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace quva {

// Registers the given font files with the application (the stand-in faces
// that the system's own font search does not find) and from then on fits the
// captions of every window before it is shown (schrift_einpassen). Call once,
// after the application object exists. Returns how many files could be
// registered; a missing or unreadable file is left out.
int fensterschriften_einrichten(const std::vector<std::string>& dateien);

// A caption that does not fit the room its control gives it.
struct UeberlangerText {
  const QWidget* control;
  QString text;
  double breite;  // pixels the text needs
  double platz;   // pixels the control has for it
};

// Every caption of the window `fenster` that is wider than its room:
// buttons, check boxes, radio buttons, labels, group box titles and the
// section titles of table headers, hidden ones included (they may be shown
// in another mode), each measured in its own font against the rectangle the
// style draws it into. Windows owned by `fenster` are not looked into.
std::vector<UeberlangerText> zu_lange_texte(const QWidget* fenster);

// Draws the window's captions unshaped (no ligatures), as the window system
// they were laid out for does. Keeps their fonts when every caption fits in
// the fonts it asks for. Otherwise every caption font of the window (the window's own and
// those set on single captions) is drawn at the same fraction of its size,
// the largest at which all captions fit, so that the window keeps one
// consistent size rather than a smaller font on single buttons.
void schrift_einpassen(QWidget* fenster);

}  // namespace quva
