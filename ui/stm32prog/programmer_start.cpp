#include "ui/stm32prog/programmer_start.h"

#include <QMessageBox>

#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "ui/stm32prog/frm_stm32prog.h"

namespace quva {

bool programmer_angefordert(const QStringList& argumente) {
  return argumente.mid(1).contains(QString::fromLatin1(programmer_option));
}

int programmer_experte_oeffnen(QWidget* parent, void (*melden)(const QString& text)) {
  if (rs232_open() != rs232_ok) {
    const SerialPort* port = rs232_port();
    const QString text =
        QStringLiteral("Die serielle Schnittstelle %1 kann nicht geöffnet werden.%2")
            .arg(rs232_portnummer)
            .arg(port && !port->errorText().empty()
                     ? QStringLiteral("\n") + QString::fromStdString(port->errorText())
                     : QString());
    if (melden) {
      melden(text);
    } else {
      QMessageBox::critical(parent, QString::fromUtf8(stm32prog_version), text);
    }
    return 1;
  }
  // The option bytes that "STM32 Programmieren" writes: those of "Write
  // Optionbytes" (no protection, no write-protected sector) instead of the
  // all-zero record, which would write-protect the whole flash.
  stm32.read_protection = false;
  stm32.WDG_SW = stm32.nRST_STOP = stm32.nRST_STDBY = true;
  stm32.nBOOT1 = stm32.VDDA_MONITOR = stm32.RAM_PARITY_CHECK = true;
  stm32.data0 = 0x4B;
  stm32.data1 = 0x58;
  stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
  stm32.usermodus = 1;
  {
    TFormSTM32Prog f(parent);
    f.exec();
  }
  rs232_mode_9600_8n1();
  rs232_close();
  return 0;
}

}  // namespace quva
