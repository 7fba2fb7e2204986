/*
 * Makes a view display-only and attaches a filter object to it that handles the copy keys, Escape,
 * right clicks and context menus. Copying goes through tabelle_text, which reads the selected rows
 * (or all rows) from the model into tab-separated lines, and tabelle_kopieren puts that text on
 * the clipboard. Each call of tabelle_nur_anzeige adds one more filter, so it belongs once per
 * view.
 */
#include "ui/fenster/tabelle.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <set>

namespace quva {

namespace {

// Copy keys and the context menu of one table; a right click on its rows
// leaves the selection as it is.
class TabellenBedienung final : public QObject {
 public:
  // The filter is a child of the view and goes with it. It watches the view for keys and key-made
  // context menus, and the viewport as well, because mouse presses and mouse-made context menus
  // arrive there.
  explicit TabellenBedienung(QAbstractItemView* tabelle) : QObject(tabelle), tabelle_(tabelle) {
    tabelle->installEventFilter(this);
    tabelle->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* objekt, QEvent* e) override {
    switch (e->type()) {
      // ShortcutOverride is accepted for the same keys so that the press comes to this filter
      // instead of firing a window shortcut; only the KeyPress acts, so one Ctrl+C copies once.
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        auto* taste = static_cast<QKeyEvent*>(e);
        const bool kopieren = taste->matches(QKeySequence::Copy);
        // Escape without modifiers is claimed only while something is selected; otherwise it
        // passes on, for instance to a dialog.
        const bool abwaehlen = taste->key() == Qt::Key_Escape && taste->modifiers() == 0 &&
                               tabelle_->selectionModel() &&
                               tabelle_->selectionModel()->hasSelection();
        if (!kopieren && !abwaehlen) break;
        // Taken before any shortcut of the window, and before the view's own
        // copy, which would take the current cell only.
        e->accept();
        if (e->type() == QEvent::KeyPress) {
          if (kopieren)
            tabelle_kopieren(tabelle_);
          else
            tabelle_->clearSelection();
        }
        return true;
      }
      // Swallowing right presses keeps the view from moving the selection or the current cell;
      // focus is still given so that the copy keys work afterwards. The ContextMenu event comes
      // separately.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (objekt == tabelle_->viewport() &&
            static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
          tabelle_->setFocus(Qt::MouseFocusReason);
          return true;
        }
        break;
      case QEvent::ContextMenu: {
        // From a right click on the rows, or from the menu key.
        auto* anlass = static_cast<QContextMenuEvent*>(e);
        if (objekt == tabelle_->viewport()) {
          menue_zeigen(anlass->globalPos());
          return true;
        }
        // The menu key gives no pointer position, so the menu opens at the top left corner of the
        // rows.
        if (objekt == tabelle_ && anlass->reason() == QContextMenuEvent::Keyboard) {
          menue_zeigen(tabelle_->viewport()->mapToGlobal(QPoint(0, 0)));
          return true;
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(objekt, e);
  }

 private:
  // exec blocks until the menu closes. The shortcut only labels the entry; the key itself is
  // handled in eventFilter.
  void menue_zeigen(const QPoint& ort) {
    QMenu menue(tabelle_);
    QAction* kopieren = menue.addAction(QStringLiteral("Kopieren"));
    kopieren->setShortcut(QKeySequence::Copy);
    connect(kopieren, &QAction::triggered, this, [this] { tabelle_kopieren(tabelle_); });
    menue.exec(ort);
  }

  QAbstractItemView* tabelle_;
};

// Tabs and line breaks become blanks, so "a\tb" is written as "a b" and stays one cell on one
// line.
QString zelle(const QAbstractItemModel* m, int zeile, int spalte) {
  QString text = m->data(m->index(zeile, spalte), Qt::DisplayRole).toString();
  for (QChar& c : text)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return text;
}

}  // namespace

void tabelle_nur_anzeige(QAbstractItemView* tabelle) {
  tabelle->setEnabled(true);
  tabelle->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabelle->setSelectionBehavior(QAbstractItemView::SelectRows);
  tabelle->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Focus by a click (for the copy keys), not in the tab order of the
  // window's buttons.
  tabelle->setFocusPolicy(Qt::ClickFocus);
  tabelle->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabelle->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (auto* ansicht = qobject_cast<QTableView*>(tabelle)) {
    QHeaderView* kopf = ansicht->horizontalHeader();
    kopf->setEnabled(true);
    kopf->setSectionResizeMode(QHeaderView::Interactive);
    // A click on a title neither sorts nor selects a column.
    kopf->setSectionsClickable(false);
    kopf->setSortIndicatorShown(false);
    ansicht->setSortingEnabled(false);
  }
  tabelle->setContextMenuPolicy(Qt::DefaultContextMenu);
  new TabellenBedienung(tabelle);
}

QString tabelle_text(const QAbstractItemView* tabelle) {
  const QAbstractItemModel* m = tabelle->model();
  if (m == nullptr) return {};
  // selectedIndexes gives one index per selected cell, so the set keeps each row once and sorts
  // them: selecting row 5 and then row 2 copies row 2 first.
  std::set<int> zeilen;
  if (const QItemSelectionModel* auswahl = tabelle->selectionModel())
    for (const QModelIndex& i : auswahl->selectedIndexes()) zeilen.insert(i.row());
  // With no selection every row is taken; a model with no rows gives an empty text.
  if (zeilen.empty())
    for (int z = 0; z < m->rowCount(); ++z) zeilen.insert(z);
  QString text;
  for (int z : zeilen) {
    for (int s = 0; s < m->columnCount(); ++s) {
      if (s > 0) text += u'\t';
      text += zelle(m, z, s);
    }
    text += u'\n';
  }
  return text;
}

void tabelle_kopieren(const QAbstractItemView* tabelle) {
  QApplication::clipboard()->setText(tabelle_text(tabelle));
}

}  // namespace quva
