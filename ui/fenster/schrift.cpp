#include "ui/fenster/schrift.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QVariant>
#include <algorithm>

namespace quva {

namespace {

// A window's caption fonts as they were asked for (unshaped), kept on each
// widget whose font is fitted, so that every fitting starts from the design.
constexpr char entwurf_eigenschaft[] = "quva_schrift_entwurf";

// The sizes tried, in sixteenths of the design size: 8 pt goes down in half
// points to 6 pt; smaller would no longer be readable.
constexpr int teile_ganz = 16;
constexpr int teile_kleinste = 12;

// Pixels a text keeps clear of a framed control's edge (button, header
// section) beyond the style's text rectangle, so that it never touches the
// frame.
constexpr double luft = 1;

// The text as drawn: a single "&" marks the mnemonic and is not shown.
QString sichtbar(const QString& t) {
  QString s;
  s.reserve(t.size());
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == u'&') {
      if (i + 1 < t.size() && t[i + 1] == u'&') s += u'&';
      ++i;
      if (i < t.size() && t[i] != u'&') s += t[i];
      continue;
    }
    s += t[i];
  }
  return s;
}

double zeilenbreite(const QFont& f, const QString& text) {
  const QFontMetricsF fm(f);
  double b = 0;
  for (const QString& zeile : text.split(u'\n')) b = std::max(b, fm.horizontalAdvance(zeile));
  return b;
}

void melden(std::vector<UeberlangerText>& liste, const QWidget* w, const QString& text,
            double breite, double platz) {
  if (breite > platz) liste.push_back({w, text, breite, platz});
}

void knopf_pruefen(const QAbstractButton* b, std::vector<UeberlangerText>& liste) {
  const QString text = sichtbar(b->text());
  if (text.isEmpty()) return;
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.rect = b->rect();
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  QStyle::SubElement element;
  double rand = 0;
  if (qobject_cast<const QCheckBox*>(b)) {
    element = QStyle::SE_CheckBoxContents;
  } else if (qobject_cast<const QRadioButton*>(b)) {
    element = QStyle::SE_RadioButtonContents;
  } else if (const auto* p = qobject_cast<const QPushButton*>(b)) {
    element = QStyle::SE_PushButtonContents;
    if (p->isFlat()) opt.features |= QStyleOptionButton::Flat;
    if (p->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (p->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    rand = luft;
  } else {
    return;  // tool buttons and others size themselves to their text
  }
  double platz = b->style()->subElementRect(element, &opt, b).width() - 2 * rand;
  if (!b->icon().isNull()) platz -= b->iconSize().width() + 4;
  melden(liste, b, text, zeilenbreite(b->font(), text), platz);
}

void label_pruefen(const QLabel* l, std::vector<UeberlangerText>& liste) {
  if (l->text().isEmpty()) return;
  QRect raum = l->contentsRect();
  const int m = l->margin();
  raum.adjust(m, m, -m, -m);
  int einzug = l->indent();
  if (einzug < 0)
    einzug = l->frameWidth() > 0 ? QFontMetricsF(l->font()).horizontalAdvance(u'x') / 2 : 0;
  const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
  if (a & (Qt::AlignLeft | Qt::AlignRight)) raum.setWidth(raum.width() - einzug);

  const bool reich = l->textFormat() == Qt::RichText ||
                     (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
  QString text = reich ? QString() : l->text();
  double breite = 0;
  if (reich) {
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setDocumentMargin(0);
    doc.setHtml(l->text());
    text = doc.toPlainText();
    breite = l->wordWrap() ? 0 : doc.idealWidth();
  } else if (!l->wordWrap()) {
    breite = zeilenbreite(l->font(), text);
  }
  if (l->wordWrap()) {
    // A wrapping label needs room for its longest word.
    for (const QString& wort :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      breite = std::max(breite, zeilenbreite(l->font(), wort));
  }
  melden(liste, l, text, breite, raum.width());
}

void gruppe_pruefen(const QGroupBox* g, std::vector<UeberlangerText>& liste) {
  if (g->title().isEmpty()) return;
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.rect = g->rect();
  opt.text = g->title();
  opt.lineWidth = 1;
  opt.midLineWidth = 0;
  opt.textAlignment = g->alignment();
  opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
  if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
  QRect titel = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
  if (g->isCheckable())
    titel |= g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, g);
  // The title keeps the same distance from the right edge as from the left.
  const double platz = g->width() - 2 * std::max(0, titel.left());
  melden(liste, g, sichtbar(g->title()), titel.width(), platz);
}

void kopf_pruefen(const QHeaderView* h, std::vector<UeberlangerText>& liste) {
  // A header hidden for good (the tables' row numbers) shows no titles.
  const QAbstractItemModel* m = h->model();
  if (!m || h->isHidden()) return;
  const int anzahl = h->count();
  for (int i = 0; i < anzahl; ++i) {
    if (h->isSectionHidden(i)) continue;
    const QString text = m->headerData(i, h->orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    QFont f = h->font();
    const QVariant eigene = m->headerData(i, h->orientation(), Qt::FontRole);
    if (eigene.canConvert<QFont>()) f = eigene.value<QFont>().resolve(f);
    QStyleOptionHeader opt;
    opt.initFrom(h);
    opt.section = i;
    opt.text = text;
    opt.orientation = h->orientation();
    opt.rect = h->orientation() == Qt::Horizontal
                   ? QRect(0, 0, h->sectionSize(i), std::max(h->height(), h->sizeHint().height()))
                   : QRect(0, 0, std::max(h->width(), h->sizeHint().width()), h->sectionSize(i));
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == i)
      opt.sortIndicator = QStyleOptionHeader::SortDown;
    QRect raum = h->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, h);
    if (opt.sortIndicator != QStyleOptionHeader::None)
      raum.setWidth(raum.width() -
                    h->style()->subElementRect(QStyle::SE_HeaderArrow, &opt, h).width());
    melden(liste, h, text, zeilenbreite(f, text), raum.width());
  }
}

// The widgets of the window itself, without those of windows it owns.
template <typename F>
void durchlaufen(const QWidget* w, const F& tun) {
  tun(w);
  for (QObject* o : w->children()) {
    const auto* kind = qobject_cast<const QWidget*>(o);
    if (kind && !kind->isWindow()) durchlaufen(kind, tun);
  }
}

bool ist_beschriftung(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const QHeaderView*>(w);
}

QFont verkleinert(QFont f, int teile) {
  if (f.pointSizeF() > 0) {
    f.setPointSizeF(f.pointSizeF() * teile / teile_ganz);
  } else if (f.pixelSize() > 0) {
    f.setPixelSize(std::max(1, (f.pixelSize() * teile + teile_ganz / 2) / teile_ganz));
  }
  return f;
}

// Fits each window before its first showing, when it is polished: its
// controls have their texts, and labels that take the size of their text
// take it after, in the font they will be drawn in. Fitted again at every
// showing, for texts changed since.
class Einpassung final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* objekt, QEvent* e) override {
    if ((e->type() == QEvent::Polish || e->type() == QEvent::Show) && objekt->isWidgetType()) {
      auto* w = static_cast<QWidget*>(objekt);
      const Qt::WindowType art = w->windowType();
      if (w->isWindow() && art != Qt::Popup && art != Qt::ToolTip && art != Qt::SplashScreen)
        schrift_einpassen(w);
    }
    return QObject::eventFilter(objekt, e);
  }
};

}  // namespace

int fensterschriften_einrichten(const std::vector<std::string>& dateien) {
  int registriert = 0;
  for (const std::string& d : dateien) {
    if (QFontDatabase::addApplicationFont(QString::fromStdString(d)) >= 0) ++registriert;
  }
  static QPointer<Einpassung> einpassung;
  if (!einpassung) {
    einpassung = new Einpassung(qApp);
    qApp->installEventFilter(einpassung);
  }
  return registriert;
}

std::vector<UeberlangerText> zu_lange_texte(const QWidget* fenster) {
  std::vector<UeberlangerText> liste;
  durchlaufen(fenster, [&](const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
      knopf_pruefen(b, liste);
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
      label_pruefen(l, liste);
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
      gruppe_pruefen(g, liste);
    } else if (const auto* h = qobject_cast<const QHeaderView*>(w)) {
      kopf_pruefen(h, liste);
    }
  });
  return liste;
}

void schrift_einpassen(QWidget* fenster) {
  // The window and every caption with a font of its own; the others inherit
  // the window's.
  std::vector<QWidget*> traeger;
  durchlaufen(fenster, [&](const QWidget* w) {
    if (w == fenster || (ist_beschriftung(w) && w->testAttribute(Qt::WA_SetFont)))
      traeger.push_back(const_cast<QWidget*>(w));
  });
  for (QWidget* w : traeger) {
    if (w->property(entwurf_eigenschaft).isValid()) continue;
    // Drawn unshaped, as the window system the layouts were drawn for drew
    // them: shaped, Wine's MS Sans Serif joins the "TM" of "STM32" into a
    // trademark sign.
    QFont f = w->font();
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
#ifdef Q_OS_WIN
    // Windows keeps MS Sans Serif as a bitmap face of a few fixed sizes,
    // which its font engine draws at the nearest of them whatever size is
    // asked for: a caption could not be fitted. Microsoft Sans Serif is its
    // outline successor with the same metrics; Tahoma where it is missing.
    if (f.family() == QStringLiteral("MS Sans Serif") &&
        !QFontDatabase::isSmoothlyScalable(f.family()))
      f.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")});
#endif
    w->setProperty(entwurf_eigenschaft, f);
  }
  // From the design size down: the first size at which every caption fits.
  for (int teile = teile_ganz; teile >= teile_kleinste; --teile) {
    for (QWidget* w : traeger) {
      const QFont f = verkleinert(w->property(entwurf_eigenschaft).value<QFont>(), teile);
      if (w->font() != f) w->setFont(f);
    }
    if (zu_lange_texte(fenster).empty()) return;
  }
}

}  // namespace quva
