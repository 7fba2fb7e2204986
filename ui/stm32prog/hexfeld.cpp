/*
 * Keeps the entry fields to hex characters and "x": validate drops every other character, moves
 * the cursor back past the dropped ones, and accepts the result.
 */
#include "ui/stm32prog/hexfeld.h"

namespace quva {

bool hexfeld_zeichen(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') ||
         c == u'x';
}

QValidator::State HexfeldFilter::validate(QString& text, int& position) const {
  QString behalten;
  behalten.reserve(text.size());
  int neue_position = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!hexfeld_zeichen(text[i])) continue;
    behalten += text[i];
    // The cursor counts only kept characters before it: "1g2" with the cursor at 3 becomes "12"
    // with the cursor at 2.
    if (i < position) ++neue_position;
  }
  text = behalten;
  position = neue_position;
  return Acceptable;
}

}  // namespace quva
