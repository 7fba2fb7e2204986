#include "ui/stm32prog/programmer_start.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "ui/stm32prog/frm_stm32prog.h"

namespace quva {

bool programmer_angefordert(const QStringList& argumente) {
  return argumente.mid(1).contains(QString::fromLatin1(programmer_option));
}

QString einstellungen_datei() {
  const QFileInfo programm(QCoreApplication::applicationFilePath());
  return programm.absolutePath() + QLatin1Char('/') + programm.completeBaseName() +
         QStringLiteral(".ini");
}

int comport_lesen(const QString& ini_datei) {
  // Read only: writing the settings file is the test station's business.
  QSettings ini(ini_datei, QSettings::IniFormat);
  bool ok = false;
  const int n = ini.value(QStringLiteral("main/Comport")).toString().trimmed().toInt(&ok);
  return ok ? n : 1;
}

int programmer_experte_oeffnen(const QString& ini_datei, QWidget* parent,
                               void (*melden)(const QString& text)) {
  rs232_portnummer = comport_lesen(ini_datei);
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
