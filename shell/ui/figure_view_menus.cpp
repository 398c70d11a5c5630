// The figure view's menus: the document's own menus and its figures in the window's menu bar,
// its languages, imports and exports in the window's Edit menu, the figures in the contextual
// menu; the validation of every figure menu item (enabled, checked, mixed) and what each does.
//
// Each figure window carries its document's menus for as long as it shows the document; they are
// made again after a reload and a change of language.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/ui.h"

namespace {

constexpr const char kActionProperty[] = "zrAction";
constexpr const char kTextProperty[] = "zrText";
constexpr const char kEditTagProperty[] = "zrTag";
constexpr int32_t kMenuCapacity = 16;
constexpr int kMenuBarIndex = 3; // where the document's menus go: after File, Edit and Figure
constexpr int32_t kLayoutFixed = 100, kLayoutProportional = 101;

// A stamp that changes whenever the clipboard does (import entries are enabled by it).
int32_t clipboardStamp() {
  static int32_t stamp = 0;
  static bool watching = false;
  if (!watching) {
    watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] { ++stamp; });
  }
  return stamp;
}

QString clipboardText() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText() ? data->text() : QString();
}

// The index of the Edit menu's item with that tag, -1 when there is none.
int editItemIndex(QMenu *edit, int tag) {
  const QList<QAction *> items = edit->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->property(kEditTagProperty).toInt() == tag) return i;
  return -1;
}

// A check mark, or the mark of a value that differs among the target subplots.
void setState(QAction *action, bool on, bool mixed) {
  QString text = action->property(kTextProperty).toString();
  if (text.isEmpty()) {
    text = action->text();
    action->setProperty(kTextProperty, text);
  }
  action->setCheckable(true);
  action->setChecked(on && !mixed);
  action->setText(mixed ? text + QStringLiteral("  \u2013") : text);
}

} // namespace

void FigureView::setFigureAction(QAction *action, FigureAction what, int32_t tag) {
  action->setProperty(kActionProperty, static_cast<int>(what));
  action->setData(tag);
}

FigureAction FigureView::figureActionOf(const QAction *action) {
  const QVariant v = action->property(kActionProperty);
  return v.isValid() ? static_cast<FigureAction>(v.toInt()) : FigureAction::None;
}

// ---- Making the menus ------------------------------------------------------------------------

void FigureView::fillMenu(QMenu *menu, const std::vector<DocMenuItem> &items, FigureAction what) {
  for (const DocMenuItem &item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.tag == EngineDocuments::kSubmenuTag) {
      QMenu *sub = menu->addMenu(item.text);
      setFigureAction(sub->menuAction(), what, item.tag);
      connect(sub, &QMenu::aboutToShow, this, [this, sub] { validateMenu(sub); });
      fillMenu(sub, item.items, what);
    } else {
      QAction *a = menu->addAction(item.text);
      setFigureAction(a, what, item.tag);
      connect(a, &QAction::triggered, this, [this, a] { perform(a); });
    }
  }
}

QMenu *FigureView::buildMenu(const DocMenu &docMenu, FigureAction what, QWidget *parent) {
  QMenu *menu = new QMenu(docMenu.title, parent);
  fillMenu(menu, docMenu.items, what);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
  return menu;
}

void FigureView::addInstanceMenus() {
  removeInstanceMenus();
  if (!menuBar_ || !editMenu_ || terminated_) return;
  EngineDocuments *docs = documents();
  auto insertIntoBar = [this](QMenu *menu) {
    const QList<QAction *> bar = menuBar_->actions();
    QAction *before = bar.value(kMenuBarIndex, nullptr);
    QAction *item = before != nullptr ? menuBar_->insertMenu(before, menu) : menuBar_->addMenu(menu);
    barItems_.push_back(item);
  };
  // The figures, then the document's own menus before them.
  const QList<DocMenu> figures = docs->makeMenus(instanceId_, DocMenuFigures, 1);
  if (!figures.isEmpty()) insertIntoBar(buildMenu(figures.first(), FigureAction::DocFigure, menuBar_));
  const QList<DocMenu> own = docs->makeMenus(instanceId_, DocMenuOwn, kMenuCapacity);
  for (qsizetype i = own.size() - 1; i >= 0; --i)
    if (!own[i].items.empty()) insertIntoBar(buildMenu(own[i], FigureAction::DocMenu, menuBar_));
  // The Edit menu: before its anchor (the item tagged 2, else the one tagged 1) a separator,
  // "Copy As", "Paste As", a separator and "Language"; without an anchor only a separator and
  // "Language" at its end.
  const int tag2 = editItemIndex(editMenu_, 2);
  const int anchorIndex = tag2 >= 0 ? tag2 : editItemIndex(editMenu_, 1);
  QAction *before = anchorIndex >= 0 ? editMenu_->actions()[anchorIndex] : nullptr;
  auto insert = [this, &before](QAction *item) {
    editMenu_->insertAction(before, item);
    editItems_.push_back(item);
    if (before != nullptr) before = item;
  };
  auto separator = [this] {
    QAction *s = new QAction(editMenu_);
    s->setSeparator(true);
    return s;
  };
  const QList<DocLanguage> languages = docs->languages(instanceId_);
  if (!languages.isEmpty()) {
    QMenu *menu = new QMenu(QStringLiteral("Language"), editMenu_);
    for (const DocLanguage &l : languages) {
      QAction *a = menu->addAction(l.name);
      setFigureAction(a, FigureAction::DocLanguage, l.tag);
      connect(a, &QAction::triggered, this, [this, a] { perform(a); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    if (before != nullptr) {
      insert(menu->menuAction());
      insert(separator());
    } else {
      insert(separator());
      insert(menu->menuAction());
    }
  }
  if (tag2 < 0) return;
  bool made = false;
  for (char kind : {DocMenuImport, DocMenuExport}) {
    const QList<DocMenu> menus = docs->makeMenus(instanceId_, kind, 1);
    if (menus.isEmpty()) continue;
    insert(buildMenu(menus.first(), kind == DocMenuImport ? FigureAction::DocImport : FigureAction::DocExport,
                     editMenu_)
               ->menuAction());
    made = true;
  }
  if (made) insert(separator());
}

void FigureView::removeInstanceMenus() {
  // The menus belong to the menu bar and the Edit menu: when those are gone, so are they.
  for (QAction *item : barItems_) {
    if (!menuBar_) break;
    menuBar_->removeAction(item);
    delete item->menu();
  }
  barItems_.clear();
  for (QAction *item : editItems_) {
    if (!editMenu_) break;
    editMenu_->removeAction(item);
    if (item->menu() != nullptr) delete item->menu();
    else delete item;
  }
  editItems_.clear();
  if (!editMenu_) return;
  // A separator left just before the item with tag 1 goes too.
  const int tag1 = editItemIndex(editMenu_, 1);
  if (tag1 > 0 && editMenu_->actions()[tag1 - 1]->isSeparator()) editMenu_->removeAction(editMenu_->actions()[tag1 - 1]);
}

void FigureView::addContextualInstanceMenus() {
  if (contextPlots_ == nullptr) return; // once taken out, it does not come back
  const QList<DocMenu> figures = documents()->makeMenus(instanceId_, DocMenuFigures, 1);
  if (figures.isEmpty()) {
    contextMenu_->removeAction(contextPlots_);
    delete contextPlots_;
    contextPlots_ = nullptr;
    return;
  }
  delete contextPlots_->menu();
  contextPlots_->setMenu(buildMenu(figures.first(), FigureAction::DocFigure, contextMenu_));
}

void FigureView::languageChanged() {
  addInstanceMenus();
  const QString t = title();
  if (!t.isEmpty()) window()->setWindowTitle(t);
  if (FigureWindow *w = qobject_cast<FigureWindow *>(window())) w->setZRFileInfo();
  refresh();
}

// ---- Validation ----------------------------------------------------------------------------------

bool FigureView::validate(QAction *action) {
  EngineDocuments *d = documents();
  const int32_t id = instanceId_;
  const int32_t tag = action->data().toInt();
  bool enabled = true, mixed = false;
  switch (figureActionOf(action)) {
  case FigureAction::None: return action->isEnabled();
  case FigureAction::Save:
  case FigureAction::SaveAs:
  case FigureAction::SaveAsZRFile: enabled = !zrPath_.isEmpty() || !zrdPath_.isEmpty(); break;
  case FigureAction::Reload:
  case FigureAction::Reset:
  case FigureAction::Dump: enabled = d->isInteractive(id); break;
  case FigureAction::Undo: enabled = d->canUndo(id); break;
  case FigureAction::Redo: enabled = d->canRedo(id); break;
  case FigureAction::SelectAll: enabled = d->canSelectAllSubPlots(id); break;
  case FigureAction::LockedScale: {
    enabled = d->isLockedScaleEnabled(id);
    const bool locked = d->areScalesLocked(id, &mixed);
    setState(action, locked, mixed);
    break;
  }
  case FigureAction::ScaleOptions: setState(action, d->scaleOption(id, tag, &enabled, &mixed), mixed); break;
  case FigureAction::FigureOptions: setState(action, d->option(id, tag, &enabled, &mixed), mixed); break;
  case FigureAction::FigureGrid: setState(action, d->grid(id, tag, &enabled, &mixed), mixed); break;
  case FigureAction::View3dOptions: setState(action, d->camProperty(id, tag, &enabled, &mixed), mixed); break;
  case FigureAction::IdleProcessing:
    enabled = d->doesIdleHandlerExist(id);
    setState(action, d->isIdleEnabled(id), false);
    break;
  case FigureAction::FigureLayout: {
    enabled = d->areSubPlotLayoutCmdEnabled(id);
    bool fixed = false, proportional = false;
    const bool free = d->areSubPlotsFree(id, &fixed, &proportional);
    bool on = false;
    if (tag == kLayoutFixed) on = free && fixed;
    else if (tag >= kLayoutProportional) on = free && proportional;
    else {
      int32_t rows = 0, columns = 0;
      d->subPlotArray(id, &rows, &columns);
      on = !free && rows == tag / 10 && columns == tag % 10;
    }
    setState(action, on, false);
    break;
  }
  case FigureAction::DocLanguage:
  case FigureAction::DocMenu:
  case FigureAction::DocFigure:
  case FigureAction::DocImport:
  case FigureAction::DocExport: {
    if (tag == EngineDocuments::kSubmenuTag || tag == EngineDocuments::kRemoveTag) break;
    static const char kinds[] = {'l', 'm', 'f', 'i', 'e'};
    const char kind = kinds[static_cast<int>(figureActionOf(action)) - static_cast<int>(FigureAction::DocLanguage)];
    const int32_t flags = d->menuFlags(id, kind, tag, clipboardStamp(), clipboardText());
    enabled = (flags & 1) != 0;
    action->setCheckable((flags & 2) != 0);
    action->setChecked((flags & 2) != 0);
    break;
  }
  }
  action->setEnabled(enabled);
  return enabled;
}

void FigureView::validateMenu(QMenu *menu) {
  for (QAction *a : menu->actions())
    if (!a->isSeparator() && figureActionOf(a) != FigureAction::None) validate(a);
}

void FigureView::updateUndoItems() {
  if (!editMenu_) return;
  for (QAction *a : editMenu_->actions()) {
    const FigureAction what = figureActionOf(a);
    if (what == FigureAction::Undo || what == FigureAction::Redo) validate(a);
  }
}

// ---- What the items do ------------------------------------------------------------------------------

void FigureView::perform(QAction *action) {
  EngineDocuments *d = documents();
  const int32_t id = instanceId_;
  const int32_t tag = action->data().toInt();
  int32_t rc = 0;
  bool redisplay = false;
  {
    EngineWrapper::DrawScope scope(engine(), drawCallbacks(), drawUserData());
    switch (figureActionOf(action)) {
    case FigureAction::None: return;
    case FigureAction::Save: saveDocument(); return;
    case FigureAction::SaveAs: saveDocumentAs(); return;
    case FigureAction::SaveAsZRFile: saveDocumentAsZRFile(); return;
    case FigureAction::Reload: reload(); return;
    case FigureAction::Reset: resetZRFile(); return;
    case FigureAction::Dump: dumpZRFile(); return;
    case FigureAction::Undo: redisplay = d->undo(id) == ZRRedraw; break;
    case FigureAction::Redo: redisplay = d->redo(id) == ZRRedraw; break;
    case FigureAction::SelectAll: redisplay = d->selectAllSubPlots(id) != 0; break;
    case FigureAction::LockedScale:
      d->lockedScale(id);
      redisplay = true;
      break;
    case FigureAction::ScaleOptions:
      d->setScaleOption(id, tag);
      redisplay = true;
      break;
    case FigureAction::FigureOptions:
      d->setOption(id, tag);
      redisplay = true;
      break;
    case FigureAction::FigureGrid:
      d->setGrid(id, tag);
      redisplay = true;
      break;
    case FigureAction::View3dOptions:
      d->changeCamProperty(id, tag);
      redisplay = true;
      break;
    case FigureAction::FigureLayout:
      if (tag == kLayoutFixed || tag == kLayoutProportional) d->makeSubPlotsFree(id, tag == kLayoutFixed);
      else d->setSubPlotArray(id, tag / 10, tag % 10);
      redisplay = true;
      break;
    case FigureAction::IdleProcessing: d->setIdleState(id, !d->isIdleEnabled(id)); break;
    case FigureAction::DocLanguage:
      if (d->selectLanguage(id, tag)) {
        languageChanged();
        return;
      }
      break;
    case FigureAction::DocMenu:
      if (tag > 0) redisplay = (rc = d->execMenuCmd(id, tag)) != 0;
      break;
    case FigureAction::DocFigure:
      if (tag != EngineDocuments::kSubmenuTag) redisplay = (rc = d->setSubPlot(id, tag)) != 0;
      break;
    case FigureAction::DocImport: {
      const QString text = clipboardText();
      if (!text.isNull()) redisplay = (rc = d->importText(id, tag, text)) != 0;
      break;
    }
    case FigureAction::DocExport: {
      QString text;
      rc = d->exportText(id, tag, &text);
      if (rc == 0) QGuiApplication::clipboard()->setText(text);
      redisplay = rc != 0;
      break;
    }
    }
  }
  afterEvent(rc, redisplay);
}
