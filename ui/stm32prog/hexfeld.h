#pragma once
// The characters the programmer window's two entry fields (start address,
// count) take, and the filter that keeps every other character out of them.

#include <QChar>
#include <QValidator>

namespace quva {

// "0".."9", "A".."F", "a".."f" and "x".
bool hexfeld_zeichen(QChar c);

// A field's key filter only sees typed characters; text also comes in pasted,
// dropped or from an input method, all of it through this filter: characters
// the field does not take are dropped, the others kept in their order, so
// that a paste brings in what typing the same text would have brought in.
class HexfeldFilter final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& position) const override;
};

}  // namespace quva
